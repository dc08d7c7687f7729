# How the tests and scripts/serve.sh start Twisted's web server (twistd3 web):
# every .exe under @ROOT@ is a CGI program, through twisted.web.twcgi.
# Placeholders as in lighttpd.conf; @USER@ is the user to serve as when
# started as root (an option naming it is dropped otherwise). Started under
# env -i.
twistd3 -n --pidfile @STATE@/twistd.pid -l @STATE@/twistd.log -u @USER@ -g @USER@ web --listen tcp:@PORT@:interface=@ADDRESS@ --listen ssl:@TLS_PORT@:interface=@ADDRESS@:privateKey=@KEY@:certKey=@CERT@ --path @ROOT@ --processor .exe=twisted.web.twcgi.CGIScript

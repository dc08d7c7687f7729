# How the tests and scripts/serve.sh start Ruby's WEBrick, from the main in
# deploy/webrick.rb (filled into @STATE@). Placeholders as in lighttpd.conf;
# @AS_USER@ starts it as the unprivileged user when started as root (WEBrick's
# own :User option leaves the CGI program root's). Started under env -i.
@AS_USER@ ruby @STATE@/webrick.rb --root=@ROOT@ --address=@ADDRESS@ --port=@PORT@ --tls-port=@TLS_PORT@ --cert=@CERT@ --key=@KEY@ --log=@STATE@/webrick.log

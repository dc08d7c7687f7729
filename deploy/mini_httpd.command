# How the tests and scripts/serve.sh start mini_httpd: every .exe under @ROOT@
# is a CGI program. Placeholders as in lighttpd.conf; @USER@ is the user to
# serve as when started as root (an option naming it is dropped otherwise).
# Started under env -i.
mini_httpd -D -h @ADDRESS@ -p @PORT@ -d @ROOT@ -c **.exe -u @USER@ -l @STATE@/access.log -i @STATE@/mini_httpd.pid

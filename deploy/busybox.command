# How the tests and scripts/serve.sh start busybox httpd: CGI programs only
# under @ROOT@/cgi-bin/; it passes its own environment on. Placeholders as in
# lighttpd.conf; @USER@ is the user to serve as when started as root (an
# option naming it is dropped otherwise). Started under env -i.
busybox httpd -f -p @ADDRESS@:@PORT@ -u @USER@ -h @ROOT@

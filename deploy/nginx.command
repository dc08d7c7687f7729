# How the tests and scripts/serve.sh start nginx, with deploy/nginx.conf;
# fcgiwrap runs the program (nginx.helper). Placeholders as in lighttpd.conf;
# @USER@ is the user to serve as when started as root (an option naming it is
# dropped otherwise). Started under env -i.
nginx -p @STATE@ -c @STATE@/nginx.conf

# How the tests and scripts/serve.sh start h2o, with deploy/h2o.conf.
# Placeholders as in lighttpd.conf; @USER@ is the user to serve as when started
# as root (an option naming it is dropped otherwise). Started under env -i.
h2o -c @STATE@/h2o.conf

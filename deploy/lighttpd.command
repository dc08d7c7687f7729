# How the tests and scripts/serve.sh start lighttpd, with
# deploy/lighttpd.conf. Placeholders as in lighttpd.conf; @USER@ is the user
# to serve as when started as root (an option naming it is dropped otherwise).
# Started under env -i.
lighttpd -D -f @STATE@/lighttpd.conf

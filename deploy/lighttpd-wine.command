# How the tests and scripts/serve.sh start lighttpd running the Windows build
# through Wine, with deploy/lighttpd-wine.conf. Placeholders as in
# lighttpd.conf; @USER@ is the user to serve as when started as root (an
# option naming it is dropped otherwise). Started under env -i.
lighttpd -D -f @STATE@/lighttpd-wine.conf

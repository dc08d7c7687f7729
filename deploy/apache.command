# How the tests and scripts/serve.sh start Apache httpd, with
# deploy/apache.conf (@APACHE_DEFINES@: -DRUN_AS_ROOT when started as root).
# Placeholders as in lighttpd.conf; @USER@ is the user to serve as when
# started as root (an option naming it is dropped otherwise). Started under
# env -i.
apache2 -f @STATE@/apache.conf -DFOREGROUND @APACHE_DEFINES@

# How the tests and scripts/serve.sh start Python's http.server: CGI programs
# only under @ROOT@/cgi-bin/, run as nobody when started as root. Placeholders
# as in lighttpd.conf; @USER@ is the user to serve as when started as root (an
# option naming it is dropped otherwise). Started under env -i.
/usr/bin/python3 -m http.server --cgi --bind @ADDRESS@ --directory @ROOT@ @PORT@

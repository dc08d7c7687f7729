# How the tests and scripts/serve.sh start Caddy, with deploy/caddy.conf;
# fcgiwrap runs the program (caddy.helper). Caddy has no user to serve as
# of its own: started as root, it is started as @USER@ (@AS_USER@), and its
# HOME is its state folder. Placeholders as in lighttpd.conf. Started under
# env -i.
@AS_USER@ env HOME=@STATE@ caddy run --config @STATE@/caddy.conf --adapter caddyfile

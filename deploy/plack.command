# How the tests and scripts/serve.sh start Perl's Plack with its own server
# (plackup), from the app in deploy/plack.psgi (filled into @STATE@).
# Placeholders as in lighttpd.conf; @AS_USER@ starts it as the unprivileged
# user when started as root. Started under env -i.
@AS_USER@ plackup -E deployment --host @ADDRESS@ --port @PORT@ --access-log @STATE@/access.log @STATE@/plack.psgi

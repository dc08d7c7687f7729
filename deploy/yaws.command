# How the tests and scripts/serve.sh start yaws, in the foreground without
# its Erlang shell (-noinput), with the config filled into @STATE@, which is
# also its home (for its control files). Placeholders as in lighttpd.conf;
# @AS_USER@ starts it as the unprivileged user when started as root.
# Started under env -i.
@AS_USER@ env HOME=@STATE@ yaws -i --erlarg -noinput --conf @STATE@/yaws.conf --id quillorand@PORT@

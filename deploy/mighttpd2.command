# How the tests and scripts/serve.sh start mighttpd2, with the config and
# routing file filled into @STATE@. Started under env -i.
mighty @STATE@/mighttpd2.conf @STATE@/mighttpd2.route

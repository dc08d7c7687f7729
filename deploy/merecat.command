# How the tests and scripts/serve.sh start merecat, unpacked from its Debian
# package under @FETCHED@ (its package conflicts with apache2-utils: never
# installed), in the foreground, with the config filled into @STATE@.
# Started under env -i.
@FETCHED@/usr/sbin/merecat -n -f @STATE@/merecat.conf -P @STATE@/merecat.pid -l warning @ROOT@

# How the tests and scripts/serve.sh start Debian's civetweb: every .exe under
# @ROOT@ is a CGI program. Placeholders as in lighttpd.conf; @USER@ is the user
# to serve as when started as root (an option naming it is dropped otherwise).
# Started under env -i.
civetweb -document_root @ROOT@ -listening_ports @ADDRESS@:@PORT@ -cgi_pattern **.exe$ -run_as_user @USER@ -error_log_file @STATE@/error.log -enable_keep_alive yes

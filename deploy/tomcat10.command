# How the tests and scripts/serve.sh start Tomcat 10 in the foreground, with
# @STATE@ as its base (the configs filled in there). Placeholders as in
# lighttpd.conf; @AS_USER@ starts it as the unprivileged user when started
# as root. Started under env -i.
@AS_USER@ env CATALINA_HOME=/usr/share/tomcat10 CATALINA_BASE=@STATE@ CATALINA_TMPDIR=@STATE@ /usr/share/tomcat10/bin/catalina.sh run -config @STATE@/tomcat10.server.xml

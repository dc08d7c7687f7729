# How the tests and scripts/serve.sh start Jetty 9 in the foreground, with
# @STATE@ as its base and the context filled in there. Placeholders as in
# lighttpd.conf; @AS_USER@ starts it as the unprivileged user when started
# as root. Started under env -i.
@AS_USER@ java -jar /usr/share/jetty9/start.jar jetty.home=/usr/share/jetty9 jetty.base=@STATE@ --module=server,http,https,http2,webapp,servlets jetty.http.host=@ADDRESS@ jetty.http.port=@PORT@ @STATE@/jetty9.tls.properties @STATE@/jetty9.context.xml

# How the Windows tests and scripts/serve.sh start civetweb, a Windows web
# server (deploy/windows/civetweb_host.c, built by scripts/windows_hosts.sh),
# under Wine: it serves @ROOT@ on 127.0.0.1:@PORT@ and starts the .exe files
# in it as Windows CGI processes. @WINE_ENVIRONMENT@ names the Wine prefix,
# booted beforehand with a wineserver kept running, and Wine's settings.
env @WINE_ENVIRONMENT@ @WINE_LOADER@ @WINDOWS_HOSTS@/civetweb-host.exe Z:@ROOT@ @PORT@

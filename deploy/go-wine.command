# How the Windows tests and scripts/serve.sh start Go's CGI host, a Windows
# web server (deploy/windows/go_host.go, built by scripts/windows_hosts.sh),
# under Wine: it serves @ROOT@ on 127.0.0.1:@PORT@ and starts
# @ROOT@/Quillorand.exe for /Quillorand.exe and below as a Windows process.
# Placeholders as in civetweb-wine.command.
env @WINE_ENVIRONMENT@ @WINE_LOADER@ @WINDOWS_HOSTS@/go-host.exe Z:@ROOT@ @PORT@

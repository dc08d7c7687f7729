# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the scripts that run the Windows build under Wine: its one
# prefix, its settings, and booting it with one wineserver kept running.
#
# wine_start   exports the settings, creates and boots the prefix, and makes
#              sure one wineserver runs for it; sets wine_own_server when this
#              shell started it (and so must stop it: wine_stop)
# wine_stop    stops the wineserver if this shell started it

# Quiet and headless, in a prefix of the build folder's own; Wine hands the
# Unix environment on in the ANSI code page only when the locale is UTF-8.
wine_prefix=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/windows/wineprefix
wine_loader=/usr/lib/wine/wine64
# The settings every Windows program here runs with, besides its prefix.
# The CMake toolchain file (for the tests CTest runs) and the lighttpd
# config that serves the Windows build read them from here.
wine_settings=(WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" LANG=C.UTF-8)

wine_own_server=""

wine_start() {
    export WINEPREFIX=$wine_prefix "${wine_settings[@]}"
    mkdir -p "$WINEPREFIX"
    # Without one kept running, every start waits about 2.6 s for the last
    # server to exit. One may run for this prefix already (status 2): use it
    # and leave it be.
    local status=0
    wineserver -p 2>/dev/null || status=$?
    case $status in
    0) wine_own_server=1 ;;
    2) ;;
    *) echo "wineserver -p exited with status $status" >&2; return 1 ;;
    esac
    # Booting first creates the prefix if need be and starts Wine's
    # background services with their output elsewhere: started by a test,
    # they would hold its output pipe open, and CTest would wait for them.
    if [ -d "$WINEPREFIX/drive_c" ]; then
        echo "Booting the Wine prefix in $WINEPREFIX"
    else
        echo "Creating and booting the Wine prefix in $WINEPREFIX (the first time takes about 20 s)"
    fi
    # Now and then, right after other Wine processes of the prefix ended,
    # wineboot fails at once; a second boot then succeeds.
    status=0
    timeout 300 wine wineboot </dev/null >/dev/null 2>&1 ||
        timeout 300 wine wineboot </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] || echo "wineboot exited with status $status" >&2
    return "$status"
}

wine_stop() {
    if [ -n "$wine_own_server" ]; then
        wineserver -k 2>/dev/null || true
        wine_own_server=""
    fi
}

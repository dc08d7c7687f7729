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

# The prefix, the loader and the settings, from scripts/lib/wine.conf.
wine_prefix="" wine_loader="" wine_settings=()
while IFS="=" read -r _key _value; do
    case $_key in
    prefix) wine_prefix=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/$_value ;;
    loader) wine_loader=$_value ;;
    setting) wine_settings+=("$_value") ;;
    esac
done <"$(dirname "${BASH_SOURCE[0]}")/wine.conf"
unset _key _value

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

# shellcheck shell=bash
# Sourced by the project's scripts: builds a preset quietly, but never
# silently.
#
# build_preset PRESET [TARGET]
#   Configures and builds PRESET (only TARGET, if given), keeping CMake's and
#   the compiler's output out of the way; when either fails, shows it on
#   standard error and returns 1.
build_preset() {
    local log status=0
    log=$(mktemp)
    if ! cmake --preset "$1" >"$log" 2>&1 ||
        ! cmake --build --preset "$1" ${2:+--target "$2"} >>"$log" 2>&1; then
        cat "$log" >&2
        echo "the $1 build failed" >&2
        status=1
    fi
    rm -f "$log"
    return "$status"
}

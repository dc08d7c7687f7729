#!/usr/bin/env bash
# Builds the program and runs every test suite, with CTest as the one runner,
# one preset at a time (on 4 cores or more, the suites beside the others):
# the workflow presets of CMakePresets.json (cmake --list-presets=workflow),
# each configured, built and tested. `suites` is the optimised, hardened
# program's unit and page tests, then every web server of deploy/hosts.toml
# and the host table, the deploy guide's configs, the form in three
# browsers, the Windows build under Wine and its hosts, scripts/serve.sh,
# the packages and their rebuild, the fuzz targets and the linters; the
# others build the program and its tests other ways (sanitizers, valgrind,
# other architectures), as docs/testing.md describes them.
# One suite alone: ctest --preset suites -L LABEL (-R NAME), after this has
# configured and built it once. With CI set, compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: scripts/test.sh    (no arguments: every suite; one suite: ctest --preset suites -L LABEL)"; }
case "${1:-}" in
"") ;;
--help | -h)
    usage
    exit 0
    ;;
*)
    echo "scripts/test.sh: takes no arguments, not '$*'" >&2
    usage >&2
    exit 2
    ;;
esac
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

require_server_packages_list
require_packages "${build_packages[@]}" "${fuzz_packages[@]}" "${windows_packages[@]}" "${windows_host_packages[@]}" \
    "${arm64_packages[@]}" \
    "${server_packages[@]}" "${browser_packages[@]}" "${package_packages[@]}"
require_node


# The suites run side by side, as many as there are cores (at least 6: CTest
# starts the hosts' chains first, and more at a time lets the other long
# suites, the package builds among them, start beside them); those that
# must not overlap say so themselves.
jobs=$(nproc)
[ "$jobs" -ge 6 ] || jobs=6
mkdir -p build

run_preset() { # PRESET: configures, builds and tests it
    local preset=$1 started=$SECONDS status=0
    local junit=$PWD/build/$preset/results.xml
    echo "== $preset"
    rm -f "$junit"
    cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" &&
        ctest --preset "$preset" -j "$jobs" --output-junit "$junit" || status=1
    echo "== $preset took $((SECONDS - started)) s"
    return "$status"
}

# With 4 cores or more, two lanes: the program's own presets one after
# another in one, the suites in the other, whose time goes mostly to waiting
# for hosts, browsers and Wine, which the other lane's builds fill (the
# first lane's output is shown once the suites end). With fewer, one preset
# at a time: two cores are busy enough with either, and both at once took
# longer than one after the other.
# The workflow presets but the suites, in their order.
mapfile -t own_presets < <(cmake --list-presets=workflow | sed -n 's/^  "\([^"]*\)".*/\1/p' | grep -v -x suites)
[ ${#own_presets[@]} -gt 0 ] || { echo "FAILED: CMakePresets.json lists no workflow preset" >&2; exit 1; }
failed=()
if [ "$(nproc)" -ge 4 ]; then
    lane_log=build/own-presets.log lane_failed=build/own-presets.failed
    rm -f "$lane_log" "$lane_failed"
    (
        for preset in "${own_presets[@]}"; do
            run_preset "$preset" || echo "$preset" >>"$lane_failed"
        done
    ) >"$lane_log" 2>&1 &
    lane=$!
    run_preset suites || failed+=(suites)
    wait "$lane" || true
    echo "== the program's own presets, run beside the suites"
    cat "$lane_log"
    [ ! -f "$lane_failed" ] || mapfile -t -O ${#failed[@]} failed <"$lane_failed"
else
    for preset in "${own_presets[@]}" suites; do
        run_preset "$preset" || failed+=("$preset")
    done
fi
results=()
for preset in "${own_presets[@]}" suites; do
    results+=("$preset=$PWD/build/$preset/results.xml")
done

# The whole run's counts, and every skip with its reason.
echo "== summary"
python3 scripts/lib/test_summary.py "${results[@]}" || failed+=(summary)
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

#!/usr/bin/env bash
# Builds the program and runs every test suite, with CTest as the one runner,
# one preset at a time:
#   sanitize  the unit tests and the page tests under AddressSanitizer and
#             UndefinedBehaviorSanitizer
#   sanitize-clang  the unit tests again under clang's sanitizers, whose
#             UndefinedBehaviorSanitizer checks more (pointer arithmetic on null)
#   memcheck  the golden pages again under valgrind memcheck
#   arm64     the arm64 build under qemu-user
#   i386      the i386 build, run by the x86-64 kernel itself (its 32-bit
#             system calls, its confinement)
#   s390x     the s390x build (big-endian) under qemu-user
#   suites    the optimised, hardened program's unit and page tests, then
#             every web server of deploy/hosts.toml and the host table,
#             the deploy guide's configs, the form in Chromium, Firefox and
#             WebKit, the Windows build under Wine and under its hosts,
#             scripts/serve.sh, the packages and their
#             rebuild, both fuzz targets for 5 seconds (FUZZ_SECONDS) and the
#             corpora under clang's sanitizers, clang-tidy, shellcheck and
#             the formatting
# One suite alone: ctest --preset suites -L LABEL (-R NAME), after this has
# configured and built it once. With CI set, compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

require_server_packages_list
require_packages "${build_packages[@]}" "${fuzz_packages[@]}" "${windows_packages[@]}" "${windows_host_packages[@]}" \
    "${arm64_packages[@]}" \
    "${server_packages[@]}" "${browser_packages[@]}" "${package_packages[@]}"
require_node


# The suites run side by side, as many as there are cores (at least 4);
# those that must not overlap say so themselves.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
failed=() results=()
for preset in sanitize sanitize-clang memcheck arm64 i386 s390x suites; do
    echo "== $preset"
    started=$SECONDS
    junit=$PWD/build/$preset/results.xml
    rm -f "$junit"
    if cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" &&
        ctest --preset "$preset" -j "$jobs" --output-junit "$junit"; then
        :
    else
        failed+=("$preset")
    fi
    results+=("$preset=$junit")
    echo "== $preset took $((SECONDS - started)) s"
done

# The whole run's counts, and every skip with its reason.
echo "== summary"
python3 scripts/lib/test_summary.py "${results[@]}" || failed+=(summary)
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

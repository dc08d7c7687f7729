#!/usr/bin/env bash
# Builds the program and runs every test suite: the unit tests and the golden
# pages on the optimised static build, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the pages under valgrind memcheck, and the
# arm64 build under qemu-user; the
# program under seven web servers and the host table; the form in Chromium,
# Firefox and WebKit; the Windows executable under Wine and behind lighttpd;
# scripts/serve.sh for Linux and Windows builds;
# the Debian package and the Windows zip; then runs each fuzz target for a
# minute (FUZZ_SECONDS), runs clang-tidy and shellcheck and checks the
# formatting. With CI set, compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

require_packages "${build_packages[@]}" "${fuzz_packages[@]}" "${windows_packages[@]}" "${arm64_packages[@]}" \
    "${server_packages[@]}" "${browser_packages[@]}" "${package_packages[@]}"
require_node

werror=OFF
[ -n "${CI:-}" ] && werror=ON

failed=()
for preset in release sanitize memcheck arm64; do
    echo "== $preset"
    if cmake --preset "$preset" -DQUILLORAND_WERROR="$werror" -DQUILLORAND_TESTS=ON >/dev/null &&
        cmake --build --preset "$preset" &&
        ctest --preset "$preset"; then
        :
    else
        failed+=("$preset")
    fi
done

echo "== servers"
bash tests/servers/run.sh build/release/Quillorand.exe || failed+=(servers)
bash tests/servers/deploy_guide.sh || failed+=(deploy-guide)

echo "== browser"
bash tests/browser/run.sh build/release/Quillorand.exe || failed+=(browser)

echo "== windows"
bash scripts/windows.sh || failed+=(windows)

echo "== scripts/serve.sh"
bash tests/servers/serve_script.sh || failed+=(serve.sh)

echo "== packages"
if packages=$(bash scripts/package.sh) && [ "$(wc -l <<<"$packages")" -eq 3 ]; then
    # shellcheck disable=SC2086
    bash tests/package/run.sh $packages || failed+=(packages)
else
    failed+=(packages)
fi
bash tests/package/reproducible.sh || failed+=(reproducible)

echo "== fuzz"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || failed+=(fuzz)
echo "== the corpora under clang's sanitizers"
ctest --preset fuzz || failed+=(fuzz-replay)

echo "== tidy"
tidy_log=$(mktemp)
if ! git ls-files 'src/*.cpp' | xargs clang-tidy -p build/release --quiet >"$tidy_log" 2>/dev/null; then
    cat "$tidy_log"
    failed+=(tidy)
fi
rm -f "$tidy_log"

echo "== shellcheck"
if ! git ls-files '*.sh' .ci/run | xargs shellcheck -x -S warning; then
    failed+=(shellcheck)
fi

echo "== format"
if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror; then
    failed+=(format)
fi

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All test suites passed."

#!/usr/bin/env bash
# Serves the built program under lighttpd on loopback and drives its form in
# all three browser engines: Chromium and Firefox ESR through puppeteer-core
# (over the DevTools protocol and WebDriver BiDi), WebKitGTK's MiniBrowser
# through selenium-webdriver with WebKitWebDriver, under Xvfb, the one
# driver Debian's WebKit has. The drivers are pinned in package-lock.json,
# the browsers are Debian's packages, nothing is downloaded.
#
# usage: tests/browser/run.sh PROGRAM [SCREENSHOT.png]
#   ENGINES=chromium,firefox,webkit (the default) chooses the engines.
#   BROWSER_PACKAGES_READY=1 skips npm ci.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
program=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}

# BROWSER_PACKAGES_READY: the npm packages are installed already (CTest's
# fixture does it once for all engines).
if [ -z "${BROWSER_PACKAGES_READY:-}" ]; then
    (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent) || exit 1
fi

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; rm -rf "$work"' EXIT
mkdir "$work/root"
cp "$program" "$work/root/"
chmod -R a+rX "$work/root"
host_start_anywhere lighttpd "$work/root" "$work/host" || exit 1

cd "$here" && BASE_URL=$(host_url lighttpd "$host_port") SCREENSHOT="$screenshot" \
    node --test --test-reporter=spec --test-concurrency=1

#!/usr/bin/env bash
# Checks the packages scripts/package.sh builds:
#   - the Debian package: lintian reports no errors (its warnings are
#     printed); it installs, into a temporary root and not onto the machine,
#     /usr/lib/cgi-bin/Quillorand.exe and its documents; and the README's
#     steps, in order, on a running copy of Debian's stock Apache
#     configuration: no page before `a2enmod cgi` (which on the default
#     event MPM enables cgid), then the page at /cgi-bin/Quillorand.exe on
#     loopback once Apache is restarted. Nothing under /etc changes.
#   - the Windows zip: it holds exactly Quillorand.exe, INSTALL-IIS.txt and
#     COMMIT.txt, its texts have CR LF line ends, and its executable is the
#     tested build/windows/Quillorand.exe.
#   - each package names the commit it was built from.
#   - the arm64 Debian package: lintian reports no errors, it is marked
#     arm64, installs the same files, and its program, run under qemu-user,
#     writes the amd64 package's page.
#
# usage: tests/package/run.sh DEB [ZIP [ARM64_DEB]]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
deb=$(realpath "$1")
zip=${2:+$(realpath "$2")}
arm64_deb=${3:+$(realpath "$3")}

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; rm -rf "$work"' EXIT

echo "== lintian $(basename "$deb")"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian"
[ "${PIPESTATUS[0]}" -eq 0 ] && pass || fail "lintian reports errors"

echo "== installed into a temporary root"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected="./usr/lib/cgi-bin/Quillorand.exe
./usr/share/doc/quillorand/README
./usr/share/doc/quillorand/changelog.gz
./usr/share/doc/quillorand/commit
./usr/share/doc/quillorand/copyright
./usr/share/lintian/overrides/quillorand"
installed=$(cd "$root" && find . -type f | sort)
[ "$installed" = "$expected" ] && pass || fail "the package installs:"$'\n'"$installed"
[ -z "$(dpkg-deb -f "$deb" Depends)" ] && pass || fail "the static program should depend on nothing"
# The commit the packages were built from, as the build named it.
commit=$(git -C "$here/../.." rev-parse HEAD)
[ -n "$(git -C "$here/../.." status --porcelain --untracked-files=no)" ] && commit+=-modified
[ "$(cat "$root/usr/share/doc/quillorand/commit")" = "$commit" ] && pass ||
    fail "the package names commit $(cat "$root/usr/share/doc/quillorand/commit"), not $commit"
env -i QUERY_STRING='x=1&y=2' "$root/usr/lib/cgi-bin/Quillorand.exe" >"$work/page"
grep -a -q 'Total = 3</b>' "$work/page" && pass || fail "the installed program does not write the page"
bash "$here/../page/hardened.sh" "$root/usr/lib/cgi-bin/Quillorand.exe" && pass ||
    fail "the packaged program lacks a protection"
bash "$here/../page/confined.sh" mode "$root/usr/lib/cgi-bin/Quillorand.exe" && pass ||
    fail "the packaged program does not confine itself"
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
[ -z "$dirs" ] && pass || fail "folders not rwxr-xr-x in the package: $dirs"

echo "== the README's steps on a running copy of Debian's stock Apache"
conf=$work/apache2
cp -a /etc/apache2 "$conf"
# Stock Debian: no CGI module until the README's a2enmod.
rm -f "$conf"/mods-enabled/cgi.load "$conf"/mods-enabled/cgid.*
# The copy listens on loopback only, serves its document root from a folder
# of the test's (where the start-up token goes), and /cgi-bin/ from the
# temporary root the package was unpacked into.
docroot=$work/docroot
mkdir -p "$docroot"
sed -i -e '/Listen /d' "$conf/ports.conf"
sed -i -e "s|\*:80>|127.0.0.1:@PORT@>|" -e "s|DocumentRoot /var/www/html|DocumentRoot $docroot|" \
    "$conf/sites-available/000-default.conf"
echo "Listen 127.0.0.1:@PORT@" >>"$conf/ports.conf"
echo "<Directory $docroot>
    Require all granted
</Directory>" >>"$conf/apache2.conf"
sed -i "s|/usr/lib/cgi-bin|$root/usr/lib/cgi-bin|g" "$conf/conf-available/serve-cgi-bin.conf"
state=$work/state
mkdir -p "$state/socks" "$state/lib" # cgid.conf puts its socket in socks
[ "$(id -u)" -eq 0 ] && chown -R www-data "$state"
chmod -R a+rX "$docroot" "$root"

# Picks a free port and starts the copy, as the apache2 service would (the
# variables Debian's apache2ctl takes from envvars, pointed at the copy).
start_apache() {
    for _ in 1 2 3 4 5; do
        host_free_port || continue
        port=$host_port
        sed -i -e "s|127\.0\.0\.1:[0-9@A-Z]*|127.0.0.1:$port|" "$conf/ports.conf" \
            "$conf/sites-available/000-default.conf"
        printf '%s\n' "$RANDOM$RANDOM" >"$docroot/$host_token_file"
        : >"$state/server.log"
        host_launch "$state/server.log" "env APACHE_CONFDIR=$conf APACHE_RUN_USER=www-data \
APACHE_RUN_GROUP=www-data APACHE_PID_FILE=$state/apache2.pid APACHE_RUN_DIR=$state \
APACHE_LOCK_DIR=$state APACHE_LOG_DIR=$state LANG=C apache2 -d $conf -f $conf/apache2.conf -DFOREGROUND"
        host_wait "$port" "$docroot" && return 0
        host_stop
        # Another try only for a port that turned out to be in use.
        grep -q -i 'in use' "$state/server.log" "$state/error.log" 2>/dev/null || break
    done
    fail "the stock Apache did not start"
    tail -5 "$state/error.log" "$state/server.log" 2>/dev/null
    return 1
}
page_url() { echo "http://127.0.0.1:$port/cgi-bin/Quillorand.exe?x=1&y=2"; }

# 1. Apache installed and running, no CGI yet: the program is not run.
start_apache
status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 "$(page_url)")
if [ "$status" != 200 ] && ! grep -a -q 'Basic example of CGI' "$work/body"; then
    pass
else
    fail "before a2enmod cgi, /cgi-bin/Quillorand.exe gave status $status"
fi
# 2. sudo a2enmod cgi: the real command, on the copy (its state markers in
#    the test's folder too).
if APACHE_CONFDIR=$conf APACHE_STATE_DIRECTORY=$state/lib a2enmod cgi >"$work/a2enmod.log" 2>&1; then
    pass
else
    fail "a2enmod cgi:"; cat "$work/a2enmod.log"
fi
# 3. sudo systemctl restart apache2: stop, then start with the new modules.
host_stop
start_apache
# 4. The page.
status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 "$(page_url)")
if [ "$status" = 200 ] && grep -a -q 'Total = 3</b></font> (Average = 1.5)' "$work/body" &&
    page_row_has "$work/body" SCRIPT_NAME '<b>/cgi-bin/Quillorand.exe</b>' &&
    page_row_has "$work/body" SERVER_SOFTWARE '<b>Apache/'; then
    pass
else
    fail "after a2enmod cgi and a restart, GET /cgi-bin/Quillorand.exe?x=1&y=2 gave status $status, not the page"
    tail -5 "$state/error.log" "$state/server.log" 2>/dev/null
fi
host_stop

if [ -n "$zip" ]; then
    echo "== $(basename "$zip")"
    listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
    [ "$listed" = "COMMIT.txt INSTALL-IIS.txt Quillorand.exe " ] && pass ||
        fail "the zip holds: $listed"
    for text in COMMIT.txt INSTALL-IIS.txt; do
        lines=$(unzip -p "$zip" "$text" | wc -l)
        crlf=$(unzip -p "$zip" "$text" | grep -c $'\r$')
        [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && pass ||
            fail "$text: $crlf of its $lines lines end in CR LF"
    done
    [ "$(unzip -p "$zip" COMMIT.txt | tr -d '\r')" = "$commit" ] && pass ||
        fail "the zip's COMMIT.txt is not $commit"
    tested=$here/../../build/windows/Quillorand.exe
    cmp -s <(unzip -p "$zip" Quillorand.exe) "$tested" && pass ||
        fail "the zip's Quillorand.exe is not the tested $tested"
fi

if [ -n "$arm64_deb" ]; then
    echo "== lintian $(basename "$arm64_deb")"
    lintian --fail-on error "$arm64_deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian"
    [ "${PIPESTATUS[0]}" -eq 0 ] && pass || fail "lintian reports errors"
    echo "== the arm64 package under qemu-user"
    [ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] && pass ||
        fail "the arm64 package is marked $(dpkg-deb -f "$arm64_deb" Architecture)"
    arm64_root=$work/arm64-root
    dpkg-deb -x "$arm64_deb" "$arm64_root"
    installed=$(cd "$arm64_root" && find . -type f | sort)
    [ "$installed" = "$expected" ] && pass || fail "the arm64 package installs:"$'\n'"$installed"
    arm64_program=$arm64_root/usr/lib/cgi-bin/Quillorand.exe
    readelf -h "$arm64_program" >"$work/arm64-header"
    grep -q 'Machine: *AArch64' "$work/arm64-header" && pass || fail "not an arm64 program"
    bash "$here/../page/hardened.sh" "$arm64_program" && pass ||
        fail "the arm64 program lacks a protection"
    env -i QUERY_STRING='x=1&y=2' qemu-aarch64 "$arm64_program" >"$work/arm64-page"
    cmp -s "$work/arm64-page" "$work/page" && pass ||
        fail "the arm64 program's page differs from the amd64 one's"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

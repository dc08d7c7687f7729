#!/usr/bin/env bash
# Checks the packages scripts/package.sh builds:
#   - the Debian package: lintian reports no errors (its warnings are
#     printed); it installs, into a temporary root and not onto the machine,
#     /usr/lib/cgi-bin/Quillorand.exe and its documents; and a copy of
#     Debian's stock Apache configuration with cgi enabled (a2enmod cgi, which
#     on the default threaded MPM enables cgid) serves it on loopback at
#     /cgi-bin/Quillorand.exe. Nothing under /etc changes.
#   - the Windows zip: it holds exactly Quillorand.exe and INSTALL-IIS.txt,
#     and its executable is the tested build/windows/Quillorand.exe.
#
# usage: tests/package/run.sh DEB [ZIP]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/hosts.sh"
deb=$(realpath "$1")
zip=${2:+$(realpath "$2")}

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
./usr/share/doc/quillorand/copyright
./usr/share/lintian/overrides/quillorand"
installed=$(cd "$root" && find . -type f | sort)
[ "$installed" = "$expected" ] && pass || fail "the package installs:"$'\n'"$installed"
[ -z "$(dpkg-deb -f "$deb" Depends)" ] && pass || fail "the static program should depend on nothing"
env -i QUERY_STRING='x=1&y=2' "$root/usr/lib/cgi-bin/Quillorand.exe" | grep -a -q 'Total = 3</b>' &&
    pass || fail "the installed program does not write the page"

echo "== served by a copy of Debian's stock Apache configuration"
port=18190
conf=$work/apache2
cp -a /etc/apache2 "$conf"
# What a2enmod cgi does on the threaded MPM, in the copy.
ln -sf ../mods-available/cgid.load "$conf/mods-enabled/cgid.load"
ln -sf ../mods-available/cgid.conf "$conf/mods-enabled/cgid.conf"
# The copy listens on loopback only, and serves /cgi-bin/ from the temporary root.
sed -i -e "s|^Listen 80\$|Listen 127.0.0.1:$port|" -e '/Listen 443/d' "$conf/ports.conf"
sed -i "s|\*:80>|*:$port>|" "$conf/sites-available/000-default.conf"
sed -i "s|/usr/lib/cgi-bin|$root/usr/lib/cgi-bin|g" "$conf/conf-available/serve-cgi-bin.conf"
state=$work/state
mkdir -p "$state/socks" # cgid.conf puts its socket there
[ "$(id -u)" -eq 0 ] && chown -R www-data "$state"
# The variables Debian's apache2ctl takes from envvars, pointed at the copy.
cat >"$work/apache.cmd" <<EOF
env APACHE_CONFDIR=$conf APACHE_RUN_USER=www-data APACHE_RUN_GROUP=www-data APACHE_PID_FILE=$state/apache2.pid APACHE_RUN_DIR=$state APACHE_LOCK_DIR=$state APACHE_LOG_DIR=$state LANG=C apache2 -d $conf -f $conf/apache2.conf -DFOREGROUND
EOF
host_launch "$state/server.log" "$(cat "$work/apache.cmd")"
host_wait "$port" # the request below reports a host that did not start
status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 \
    "http://127.0.0.1:$port/cgi-bin/Quillorand.exe?x=1&y=2")
if [ "$status" = 200 ] && grep -a -q 'Total = 3</b></font> (Average = 1.5)' "$work/body" &&
    grep -a -F '<small>SCRIPT_NAME</td>' "$work/body" | grep -a -q '<b>/cgi-bin/Quillorand.exe</b>' &&
    grep -a -F '<small>SERVER_SOFTWARE</td>' "$work/body" | grep -a -q '<b>Apache/'; then
    pass
else
    fail "GET /cgi-bin/Quillorand.exe?x=1&y=2 gave status $status, not the page"
    cat "$state/error.log" "$state/server.log" 2>/dev/null | tail -5
fi
host_stop

if [ -n "$zip" ]; then
    echo "== $(basename "$zip")"
    listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
    [ "$listed" = "INSTALL-IIS.txt Quillorand.exe " ] && pass || fail "the zip holds: $listed"
    tested=$here/../../build/windows/Quillorand.exe
    cmp -s <(unzip -p "$zip" Quillorand.exe) "$tested" && pass ||
        fail "the zip's Quillorand.exe is not the tested $tested"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

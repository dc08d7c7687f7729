#!/usr/bin/env bash
# Checks the packages scripts/package.sh builds, one case a run
# (tests/lib/cases.sh):
#   deb_*    the Debian package: lintian reports no errors (its warnings
#            are printed); unpacked into a temporary root, not onto the
#            machine, it holds /usr/lib/cgi-bin/Quillorand.exe and its
#            documents, depends on nothing, names its commit, and its program
#            writes the page, carries its protections and confines itself;
#   apache_readme_steps  the README's steps, in order, on a running copy of
#            Debian's stock Apache configuration: no page before `a2enmod
#            cgi` (which on the default event MPM enables cgid), then the
#            page at /cgi-bin/Quillorand.exe on loopback once Apache is
#            restarted. Nothing under /etc changes;
#   zip_*    the Windows zip: it holds exactly Quillorand.exe, INSTALL-IIS.txt
#            and COMMIT.txt, its texts have CR LF line ends, it names its
#            commit, and its executable is the tested build/windows/Quillorand.exe;
#   arm64_*  the arm64 Debian package: lintian reports no errors, it is
#            marked arm64, installs the same files, its program carries its
#            protections and, run under qemu-user, writes the amd64 page.
#
# usage: tests/package/run.sh CASE PACKAGES   (PACKAGES: a file of the three
#        packages' paths, amd64 .deb, zip, arm64 .deb, as tests/package/all.sh
#        writes it)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cases.sh
source "$here/../lib/cases.sh"
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
case_name=$1
[ -s "${2:-}" ] || { echo "FAIL: no list of packages (${2:-none given}): tests/package/all.sh writes it"; exit 1; }
mapfile -t packages <"$2"
deb=${packages[0]} zip=${packages[1]:-} arm64_deb=${packages[2]:-}

fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; rm -rf "$work"' EXIT
expected="./usr/lib/cgi-bin/Quillorand.exe
./usr/share/doc/quillorand/README
./usr/share/doc/quillorand/changelog.gz
./usr/share/doc/quillorand/commit
./usr/share/doc/quillorand/copyright
./usr/share/lintian/overrides/quillorand"
# The commit the packages were built from, as the build named it.
commit=$(git -C "$here/../.." rev-parse HEAD)
[ -n "$(git -C "$here/../.." status --porcelain --untracked-files=no)" ] && commit+=-modified
root=$work/root
unpack() { dpkg-deb -x "$deb" "$root"; }
program=$root/usr/lib/cgi-bin/Quillorand.exe
lint() { # PACKAGE
    lintian --fail-on error "$1" 2>&1 | grep -v 'running with root privileges'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"
}

case_deb_lintian() { lint "$deb"; }
case_deb_files() {
    unpack
    installed=$(cd "$root" && find . -type f | sort)
    [ "$installed" = "$expected" ] || fail "the package installs:"$'\n'"$installed"
    dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
    [ -z "$dirs" ] || fail "folders not rwxr-xr-x in the package: $dirs"
}
case_deb_depends_on_nothing() {
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the static program should depend on nothing"
}
case_deb_commit() {
    unpack
    [ "$(cat "$root/usr/share/doc/quillorand/commit")" = "$commit" ] ||
        fail "the package names commit $(cat "$root/usr/share/doc/quillorand/commit"), not $commit"
}
case_deb_page() {
    unpack
    env -i QUERY_STRING='x=1&y=2' "$program" >"$work/page"
    grep -a -q 'Total = 3</b>' "$work/page" || fail "the installed program does not write the page"
}
case_deb_hardened() {
    local check failed=0
    unpack
    for check in elf_position_independent elf_static elf_relro_bind_now elf_nonexecutable_stack \
        elf_stack_canaries elf_branch_landing_pads; do
        bash "$here/../program/hardened.sh" "$check" "$program" || failed=1
    done
    [ "$failed" -eq 0 ] || fail "the packaged program lacks a protection"
}
case_deb_confined() {
    unpack
    bash "$here/../program/confined.sh" mode "$program" || fail "the packaged program does not confine itself"
}

case_apache_readme_steps() {
    unpack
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
        tail -5 "$state/error.log" "$state/server.log" 2>/dev/null
        fail "the stock Apache did not start"
    }
    page_url() { echo "http://127.0.0.1:$port/cgi-bin/Quillorand.exe?x=1&y=2"; }

    # 1. Apache installed and running, no CGI yet: the program is not run.
    start_apache || exit 1
    status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 "$(page_url)")
    local ran=""
    grep -a -q 'Basic example of CGI' "$work/body" && ran=1
    if [ "$status" = 200 ] || [ -n "$ran" ]; then
        fail "before a2enmod cgi, /cgi-bin/Quillorand.exe gave status $status"
    fi
    # 2. sudo a2enmod cgi: the real command, on the copy (its state markers in
    #    the test's folder too).
    if ! APACHE_CONFDIR=$conf APACHE_STATE_DIRECTORY=$state/lib a2enmod cgi >"$work/a2enmod.log" 2>&1; then
        cat "$work/a2enmod.log"
        fail "a2enmod cgi failed"
    fi
    # 3. sudo systemctl restart apache2: stop, then start with the new modules.
    host_stop
    start_apache || exit 1
    # 4. The page.
    status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 "$(page_url)")
    if [ "$status" = 200 ] && grep -a -q 'Total = 3</b></font> (Average = 1.5)' "$work/body" &&
        page_row_has "$work/body" SCRIPT_NAME '<b>/cgi-bin/Quillorand.exe</b>' &&
        page_row_has "$work/body" SERVER_SOFTWARE '<b>Apache/'; then
        echo "ok: no page before a2enmod cgi, the page after it and a restart"
    else
        tail -5 "$state/error.log" "$state/server.log" 2>/dev/null
        fail "after a2enmod cgi and a restart, GET /cgi-bin/Quillorand.exe?x=1&y=2 gave status $status, not the page"
    fi
    host_stop
}

no_zip() { [ -n "$zip" ] || skip_case "no zip in the list of packages"; }
case_zip_files() {
    no_zip
    listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
    [ "$listed" = "COMMIT.txt INSTALL-IIS.txt Quillorand.exe " ] || fail "the zip holds: $listed"
}
case_zip_texts_crlf() {
    local text lines crlf
    no_zip
    for text in COMMIT.txt INSTALL-IIS.txt; do
        lines=$(unzip -p "$zip" "$text" | wc -l)
        crlf=$(unzip -p "$zip" "$text" | grep -c $'\r$')
        [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of its $lines lines end in CR LF"
    done
}
case_zip_commit() {
    no_zip
    [ "$(unzip -p "$zip" COMMIT.txt | tr -d '\r')" = "$commit" ] || fail "the zip's COMMIT.txt is not $commit"
}
case_zip_tested_build() {
    no_zip
    tested=$here/../../build/windows/Quillorand.exe
    cmp -s <(unzip -p "$zip" Quillorand.exe) "$tested" || fail "the zip's Quillorand.exe is not the tested $tested"
}

arm64_root=$work/arm64-root
arm64_program=$arm64_root/usr/lib/cgi-bin/Quillorand.exe
arm64_unpack() {
    [ -n "$arm64_deb" ] || skip_case "no arm64 package in the list of packages"
    dpkg-deb -x "$arm64_deb" "$arm64_root"
}
case_arm64_lintian() {
    [ -n "$arm64_deb" ] || skip_case "no arm64 package in the list of packages"
    lint "$arm64_deb"
}
case_arm64_files() {
    arm64_unpack
    [ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] ||
        fail "the arm64 package is marked $(dpkg-deb -f "$arm64_deb" Architecture)"
    installed=$(cd "$arm64_root" && find . -type f | sort)
    [ "$installed" = "$expected" ] || fail "the arm64 package installs:"$'\n'"$installed"
    # Captured first: grep -q stopping early would fail the pipe under pipefail.
    header=$(readelf -h "$arm64_program")
    grep -q 'Machine: *AArch64' <<<"$header" || fail "not an arm64 program"
}
case_arm64_hardened() {
    local check failed=0
    arm64_unpack
    for check in elf_position_independent elf_static elf_relro_bind_now elf_nonexecutable_stack; do
        bash "$here/../program/hardened.sh" "$check" "$arm64_program" || failed=1
    done
    [ "$failed" -eq 0 ] || fail "the arm64 program lacks a protection"
}
case_arm64_page() {
    arm64_unpack
    unpack
    env -i QUERY_STRING='x=1&y=2' "$program" >"$work/page"
    env -i QUERY_STRING='x=1&y=2' qemu-aarch64 "$arm64_program" >"$work/arm64-page"
    cmp -s "$work/arm64-page" "$work/page" || fail "the arm64 program's page differs from the amd64 one's"
}

run_case "$case_name"

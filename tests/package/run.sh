#!/usr/bin/env bash
# Checks the packages scripts/package.sh builds, one case a run
# (tests/lib/cases.sh):
#   deb_*    the Debian package: lintian reports no tag, down to the
#            pedantic ones; unpacked into a temporary root as dpkg installs
#            it (its modes kept), not onto the machine, it holds
#            /usr/lib/cgi-bin/Quillorand.exe, runnable by all, and its
#            documents, depends on nothing, names its commit, and its program
#            writes the page, carries its protections and confines itself;
#            deb_autopkgtest runs debian/tests/ on it installed, under
#            autopkgtest (tests/package/autopkgtest.sh);
#   apache_readme_steps  the README's steps, in order, on a running copy of
#            Debian's stock Apache configuration: no page before `a2enmod
#            cgi` (which on the default event MPM enables cgid), then the
#            page at /cgi-bin/Quillorand.exe on loopback once Apache is
#            restarted. Nothing under /etc changes;
#   zip_*    the Windows zip: it holds exactly Quillorand.exe, INSTALL-IIS.txt
#            and COMMIT.txt, its texts have CR LF line ends, it names its
#            commit, and its executable is the tested build/windows/Quillorand.exe;
#   tarball_commit  a git archive tarball, built outside git, names its commit;
#   cross_*  the other architectures' Debian packages
#            (tests/cross/architectures.txt): lintian reports no errors, each
#            is marked with its architecture and holds a program for it,
#            installs the same files, names the cross toolchain's C library
#            and runtime it was built with, has its -dbgsym package, carries
#            the protections its architecture has, and under qemu-user
#            writes the golden pages (with its text for 0/0).
#
# usage: tests/package/run.sh CASE PACKAGES...   (PACKAGES: files of the
#        packages' paths, one a line, as tests/package/all.sh writes them:
#        the first .deb is the native amd64 one, the other .debs the other
#        architectures', and a .zip the Windows zip)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cases.sh
source "$here/../lib/cases.sh"
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
case_name=$1
shift
[ $# -gt 0 ] || { echo "FAIL: no list of packages given: tests/package/all.sh writes it"; exit 1; }
packages=()
for list in "$@"; do
    [ -s "$list" ] || { echo "FAIL: no list of packages ($list): tests/package/all.sh writes it"; exit 1; }
    mapfile -t -O ${#packages[@]} packages <"$list"
done
deb="" zip="" cross_debs=()
for package in "${packages[@]}"; do
    case $package in
    *.zip) zip=$package ;;
    *.deb) if [ -z "$deb" ]; then deb=$package; else cross_debs+=("$package"); fi ;;
    esac
done

fail() { echo "FAIL: $*"; exit 1; }

# FILE NAME TEXT: the page in FILE has a server-variable row NAME that holds
# TEXT. The row is captured and matched, not piped into grep -q: under
# pipefail a writer cut off when grep stops reading early fails the check.
page_row_has() {
    local row
    row=$(grep -a -F "<small>$2</td>" "$1") || return 1
    [[ $row == *"$3"* ]]
}

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; rm -rf "$work"' EXIT
expected="./usr/lib/cgi-bin/Quillorand.exe
./usr/share/doc/quillorand/README
./usr/share/doc/quillorand/changelog.Debian.gz
./usr/share/doc/quillorand/commit
./usr/share/doc/quillorand/copyright
./usr/share/lintian/overrides/quillorand"
# The commit the packages were built from, as the build named it.
# shellcheck source=scripts/lib/source_tree.sh
source "$here/../../scripts/lib/source_tree.sh"
commit=$(tree_commit "$here/../..")
root=$work/root
# As dpkg installs it: every file and folder with the mode the package gives
# it, whatever this process's umask, under a root that others may enter.
unpack() {
    mkdir -p "$root" && chmod 755 "$root"
    dpkg-deb --fsys-tarfile "$deb" | tar -x --same-permissions -C "$root"
}
program=$root/usr/lib/cgi-bin/Quillorand.exe
# At its strictest: every tag down to the pedantic ones shown, and any of
# them a failure.
lint() { # PACKAGE...
    lintian --fail-on error,warning,info,pedantic --pedantic --display-info "$@" 2>&1 |
        grep -v 'running with root privileges'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports tags"
}

case_deb_lintian() { lint "$deb"; }
case_deb_files() {
    unpack
    installed=$(cd "$root" && find . -type f | sort)
    [ "$installed" = "$expected" ] || fail "the package installs:"$'\n'"$installed"
    dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
    [ -z "$dirs" ] || fail "folders not rwxr-xr-x in the package: $dirs"
    # The web server's user runs it: every one may read and run it.
    mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cgi-bin/Quillorand.exe" { print $1 }')
    [ "$mode" = -rwxr-xr-x ] || fail "the program is installed with mode $mode, not -rwxr-xr-x"
    modes=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $6 !~ /Quillorand.exe$/ && $1 != "-rw-r--r--" { print $1, $6 }')
    [ -z "$modes" ] || fail "files not rw-r--r-- in the package: $modes"
}
# The package's own tests (debian/tests/), installed, as Debian's CI runs them.
case_deb_autopkgtest() { bash "$here/autopkgtest.sh" "$deb"; }
case_deb_depends_on_nothing() {
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the static program should depend on nothing"
}
# Built-Using names what the static program was linked from, as installed
# here: exactly one C library, musl where the architectures' data says so
# (else glibc, or for another architecture the cross toolchain's), and
# gcc's runtime, each at the source version installed (dpkg-query). Prints
# the problem, if any.
built_using_problem() { # ARCH BUILT_USING
    local arch=$1 entry source version libraries=0 runtimes=0 installed entries=()
    installed=$(dpkg-query -W -f='${source:Package} (= ${source:Version})\n' 2>/dev/null | sort -u)
    IFS=, read -r -a entries <<<"$2"
    for entry in "${entries[@]}"; do
        entry=${entry# }
        source=${entry%% (= *} version=${entry#* (= }
        version=${version%)}
        [ -n "$source" ] && [ "$version" != "$entry" ] || { echo "'$entry' is no 'source (= version)'"; return; }
        grep -q -x -F "$entry" <<<"$installed" || { echo "$source $version is not installed here"; return; }
        case $source in
        musl) [ "${arch_musl[$arch]}" != - ] || { echo "it names musl, which the $arch program is not built on"; return; }
            libraries=$((libraries + 1)) ;;
        glibc | cross-toolchain-base*)
            [ "${arch_musl[$arch]}" = - ] || { echo "it names $source, but the $arch program is built on musl"; return; }
            libraries=$((libraries + 1)) ;;
        # The cross toolchains' sources: gcc-12-cross, -cross-ports, -cross-mipsen.
        gcc-12 | gcc-12-cross*) runtimes=$((runtimes + 1)) ;;
        *) echo "it names $source, which the program is not linked from"; return ;;
        esac
    done
    [ "$libraries" -eq 1 ] || echo "it names $libraries C libraries, not one"
    [ "$runtimes" -eq 1 ] || echo "it names $runtimes of gcc's runtimes, not one"
}
case_deb_built_using() {
    local arch built_using problem
    arch=$(dpkg-deb -f "$deb" Architecture) built_using=$(dpkg-deb -f "$deb" Built-Using)
    problem=$(built_using_problem "$arch" "$built_using")
    [ -z "$problem" ] || fail "the $arch package's Built-Using is '$built_using': $problem"
    echo "ok: $arch: Built-Using $built_using"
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
# The stripped program's canaries are looked for in its own code: the C
# library's functions have theirs whatever the program's build did. The
# -dbgsym package's symbols say where PageStream::operator<<(double), whose
# text goes through a local buffer, lies in it.
case_deb_hardened() {
    local check failed=0 debug start size
    unpack
    for check in elf_pie_position_independent elf_static elf_pie_relro_bind_now elf_nonexecutable_stack \
        elf_branch_landing_pads; do
        bash "$here/../program/hardened.sh" "$check" "$program" || failed=1
    done
    dpkg-deb -x "${deb/quillorand_/quillorand-dbgsym_}" "$work/dbgsym" || fail "no -dbgsym package beside $deb"
    debug=$(find "$work/dbgsym" -name '*.debug' | head -1)
    read -r start size < <(nm -S "$debug" | awk '$4 == "_ZN10PageStreamlsEd" { print $1, $2 }')
    [ -n "${start:-}" ] || fail "no PageStream::operator<<(double) among the -dbgsym package's symbols"
    objdump -d --no-show-raw-insn --start-address=$((0x$start)) --stop-address=$((0x$start + 0x$size)) \
        "$program" >"$work/ours"
    if grep -q -E 'mov +%fs:0x28,' "$work/ours"; then
        echo "ok: a canary in the program's own code (PageStream::operator<<(double))"
    else
        echo "FAIL: no canary in PageStream::operator<<(double), the program's own code"
        failed=1
    fi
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
    # The test's own folders only: the package's files are served as
    # dpkg installs them.
    chmod -R a+rX "$docroot"

    # Picks a free port and starts the copy, as the apache2 service would (the
    # variables Debian's apache2ctl takes from envvars, pointed at the copy).
    start_apache() {
        for _ in 1 2 3 4 5; do
            host_free_port || continue
            port=$host_port
            sed -i -e "s|127\.0\.0\.1:[0-9@A-Z]*|127.0.0.1:$port|" "$conf/ports.conf" \
                "$conf/sites-available/000-default.conf"
            : >"$state/server.log"
            host_launch apache "$docroot" "$state" "$port" -- env APACHE_CONFDIR="$conf" APACHE_RUN_USER=www-data \
                APACHE_RUN_GROUP=www-data APACHE_PID_FILE="$state/apache2.pid" APACHE_RUN_DIR="$state" \
                APACHE_LOCK_DIR="$state" APACHE_LOG_DIR="$state" LANG=C apache2 -d "$conf" -f "$conf/apache2.conf" \
                -DFOREGROUND && return 0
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

# The other architectures, from their data.
# shellcheck source=scripts/lib/architectures.sh
source "$here/../../scripts/lib/architectures.sh"
no_cross() { [ ${#cross_debs[@]} -gt 0 ] || skip_case "no other architecture's package in the list"; }
# PACKAGE: unpacks it under $work/ARCH; sets arch and cross_program.
cross_unpack() {
    arch=$(dpkg-deb -f "$1" Architecture)
    [ -n "${arch_triplet[$arch]:-}" ] || fail "$1 is marked $arch, which is not in architectures.txt"
    rm -rf "${work:?}/$arch" && dpkg-deb -x "$1" "$work/$arch"
    cross_program=$work/$arch/usr/lib/cgi-bin/Quillorand.exe
}
# One lintian for all of them: its start-up is most of its time.
case_cross_lintian() {
    no_cross
    lint "${cross_debs[@]}"
}
case_cross_files() {
    no_cross
    local package header built_using problem
    for package in "${cross_debs[@]}"; do
        cross_unpack "$package"
        [[ $package == *_"$arch".deb ]] || fail "$package is marked $arch"
        installed=$(cd "$work/$arch" && find . -type f | sort)
        [ "$installed" = "$expected" ] || fail "the $arch package installs:"$'\n'"$installed"
        # Captured first: grep -q stopping early would fail the pipe under pipefail.
        header=$(readelf -h "$cross_program")
        grep -q "Machine: *${arch_machine[$arch]}" <<<"$header" || fail "the $arch package's program is for another processor"
        # Static: its C library (the cross glibc, or musl where the data
        # says so) and runtime are the cross toolchain's.
        built_using=$(dpkg-deb -f "$package" Built-Using)
        problem=$(built_using_problem "$arch" "$built_using")
        [ -z "$problem" ] || fail "the $arch package's Built-Using is '$built_using': $problem"
        [ "$(cat "$work/$arch/usr/share/doc/quillorand/commit")" = "$commit" ] ||
            fail "the $arch package names another commit"
        echo "ok: $arch: marked, built for ${arch_machine[$arch]}, the same files, Built-Using $built_using"
    done
}
# Each package's debug symbols, in its -dbgsym package beside it, under the
# program's build ID.
case_cross_dbgsym() {
    no_cross
    local package dbgsym id
    for package in "$deb" "${cross_debs[@]}"; do
        cross_unpack "$package"
        dbgsym=${package/quillorand_/quillorand-dbgsym_}
        [ -f "$dbgsym" ] || fail "no $dbgsym"
        id=$(readelf -n "$cross_program" | awk '/Build ID:/ { print $3 }')
        [ -n "$id" ] || fail "the $arch program has no build ID"
        dpkg-deb -c "$dbgsym" >"$work/dbgsym.list"
        grep -F -q "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$work/dbgsym.list" ||
            fail "the $arch -dbgsym package lacks the debug file of build ID $id"
    done
    echo "ok: every package has its -dbgsym package with its program's debug file"
}
case_cross_pages() {
    no_cross
    local package averages failed=0
    for package in "${cross_debs[@]}"; do
        cross_unpack "$package"
        command -v "qemu-${arch_qemu[$arch]}" >/dev/null || skip_case "no qemu-${arch_qemu[$arch]} (Debian package qemu-user)"
        averages=""
        [ "${arch_nan[$arch]}" = nan ] && averages=$here/../cross/positive-nan.txt
        if ! GOLDEN_AVERAGES=$averages bash "$here/../golden/check.sh" "$cross_program" "$here/../golden" \
            "qemu-${arch_qemu[$arch]}" >"$work/$arch.golden" 2>&1; then
            echo "FAIL: the $arch program's pages:"
            grep -v '^ok' "$work/$arch.golden" | head -20
            failed=1
        else
            echo "ok: $arch: $(tail -1 "$work/$arch.golden")"
        fi
    done
    [ "$failed" -eq 0 ] || fail "a program writes other pages"
}
# The protections each architecture has, read off its packaged program:
# static, with RELRO and a non-executable stack (but on the two MIPS
# architectures where built on glibc, which asks for an executable one: the
# kernel's floating-point emulator writes to the stack there); the random load
# address and BIND_NOW where the architectures' data says static-pie (a
# static program at a fixed address has no dynamic section to bind); and
# canaries in the program's own code, however the platform reads its guard:
# the average's function (found by the -dbgsym package's symbols) calls
# __stack_chk_fail (on ppc64el at its local entry, 8 bytes on). On the two
# MIPS architectures every call goes through a register, so the canary is
# seen as the guard's symbol, with the build's flags (hardened.sh
# build_flags) for the rest.
case_cross_hardened() {
    no_cross
    local package check failed=0 debug symbols start fail_at target found
    for package in "${cross_debs[@]}"; do
        cross_unpack "$package"
        local checks=(elf_static)
        # glibc asks for an executable stack on MIPS; musl does not.
        [[ $arch == mips* && ${arch_musl[$arch]} == - ]] || checks+=(elf_nonexecutable_stack)
        if [ "${arch_pie[$arch]}" = static-pie ]; then
            checks+=(elf_pie_position_independent elf_pie_relro_bind_now)
        else
            readelf -lW "$cross_program" >"$work/$arch.segments"
            grep -q GNU_RELRO "$work/$arch.segments" || { echo "FAIL: $arch: no RELRO"; failed=1; }
            readelf -hW "$cross_program" >"$work/$arch.header"
            if grep -q 'Type: *DYN' "$work/$arch.header"; then
                echo "FAIL: $arch: position-independent, where the data says fixed"
                failed=1
            fi
        fi
        for check in "${checks[@]}"; do
            bash "$here/../program/hardened.sh" "$check" "$cross_program" >"$work/$arch.$check" ||
                { cat "$work/$arch.$check"; failed=1; }
        done
        dpkg-deb -x "${package/quillorand_/quillorand-dbgsym_}" "$work/$arch-dbgsym"
        debug=$(find "$work/$arch-dbgsym" -name '*.debug' | head -1)
        symbols=$(nm "$debug" 2>/dev/null)
        start=$(awk '$3 == "_ZN10PageStreamlsEd" { print $1 }' <<<"$symbols")
        fail_at=$(awk '$3 == "__stack_chk_fail" { print $1 }' <<<"$symbols")
        if [ -z "$start" ] || [ -z "$fail_at" ]; then
            echo "FAIL: $arch: no PageStream::operator<<(double) or no __stack_chk_fail among its symbols"
            failed=1
            continue
        fi
        if [[ $arch == mips* ]]; then
            if awk '$3 == "__stack_chk_guard" { found = 1 } END { exit !found }' <<<"$symbols"; then
                echo "ok: $arch: ${checks[*]}, the canaries' guard (__stack_chk_guard)"
            else
                echo "FAIL: $arch: no __stack_chk_guard"
                failed=1
            fi
            continue
        fi
        # The call targets in the function's first 4 KiB, as numbers. On
        # armhf the code is Thumb: its symbols' addresses have bit 0 set.
        local thumb=() low_bit=0
        if [ "$arch" = armhf ]; then
            thumb=(--disassembler-options=force-thumb)
            low_bit=1
        fi
        "${arch_triplet[$arch]}-objdump" -d "${thumb[@]}" --start-address="$((0x$start & ~low_bit))" \
            --stop-address="$(((0x$start & ~low_bit) + 4096))" "$cross_program" >"$work/$arch.code"
        found=""
        while read -r target; do
            if ((target >= (0x$fail_at & ~low_bit) && target < (0x$fail_at & ~low_bit) + 16)); then
                found=1
                break
            fi
        done < <(awk '{
            for (i = 1; i <= NF; ++i)
                if ($i ~ /^(call|callq|bl|blx|brasl|jal)$/) {
                    line = $0
                    sub(/[ \t]*<[^>]*>[ \t]*$/, "", line)
                    n = split(line, field, /[ \t,]+/)
                    target = field[n]
                    sub(/^0x/, "", target)
                    if (target ~ /^[0-9a-f]+$/) print "0x" target
                    break
                }
        }' "$work/$arch.code")
        if [ -z "$found" ]; then
            echo "FAIL: $arch: PageStream::operator<<(double) does not call __stack_chk_fail (no canary)"
            failed=1
        else
            echo "ok: $arch: ${checks[*]}, a canary in the program's own code"
        fi
    done
    [ "$failed" -eq 0 ] || fail "a program lacks a protection its architecture has"
}

# A tarball of the commit (git archive), built outside any git checkout,
# still names its commit: git writes it into packaging/commit.
case_tarball_commit() {
    local head
    head=$(git -C "$here/../.." rev-parse HEAD)
    mkdir "$work/tarball"
    git -C "$here/../.." archive HEAD | tar -x -C "$work/tarball"
    cmake -S "$work/tarball" -B "$work/tarball-build" -G Ninja -DQUILLORAND_TESTS=OFF >"$work/configure.log" 2>&1 ||
        { tail -20 "$work/configure.log"; fail "the tarball does not configure"; }
    [ "$(cat "$work/tarball-build/commit")" = "$head" ] ||
        fail "the tarball's build names commit '$(cat "$work/tarball-build/commit")', not $head"
    echo "ok: a tarball of the commit names it ($head)"
}

run_case "$case_name"

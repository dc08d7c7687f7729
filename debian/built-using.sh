#!/bin/sh
# Prints the Built-Using field of a static program built with COMPILER: the
# source package and version of each archive the link takes in (the C
# library, libstdc++, libgcc), as "source (= version)" joined by ", ". Where
# the build lists the archives it linked the program from (ARCHIVES, one
# path a line: the program on musl), those; else the compiler's own.
#
# usage: debian/built-using.sh COMPILER [ARCHIVES]
set -eu
compiler=$1 archives=${2:-}
paths=""
if [ -n "$archives" ] && [ -s "$archives" ]; then
    candidates=$(cat "$archives")
else
    candidates=""
    for archive in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
        candidates="$candidates $("$compiler" -print-file-name="$archive")"
    done
fi
for path in $candidates; do
    [ -e "$path" ] || continue
    path=$(realpath "$path")
    # dpkg -S knows the path as installed, perhaps through a symbolic link
    # in a parent folder (/lib and /usr/lib on a merged /usr): both are
    # asked, in one call (each reads dpkg's whole file list).
    paths="$paths $path $(echo "$path" | sed 's|^/usr/lib/|/lib/|')"
done
# shellcheck disable=SC2086 # the paths hold no spaces
packages=$(dpkg -S $paths 2>/dev/null | sed 's/:.*//' | sort -u || true)
[ -n "$packages" ] || { echo "debian/built-using.sh: dpkg knows none of$paths" >&2; exit 1; }
# shellcheck disable=SC2086
dpkg-query -W -f='${source:Package} (= ${source:Version})\n' $packages | sort -u | paste -s -d, - | sed 's/,/, /g'

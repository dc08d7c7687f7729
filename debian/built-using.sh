#!/bin/sh
# Prints the Built-Using field of a static program built with COMPILER: the
# source package and version of each archive the link takes in (the C
# library, libstdc++, libgcc), as "source (= version)" joined by ", ".
#
# usage: debian/built-using.sh COMPILER
set -eu
compiler=$1
for archive in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
    path=$("$compiler" -print-file-name="$archive")
    [ -e "$path" ] || continue
    path=$(realpath "$path")
    # dpkg -S knows the path as installed, perhaps through a symbolic link
    # in a parent folder (/lib and /usr/lib on a merged /usr).
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(echo "$path" | sed 's|^/usr/lib/|/lib/|')")
    package=${package%%:*}
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
done | sort -u | paste -s -d, - | sed 's/,/, /g'

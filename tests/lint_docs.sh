#!/usr/bin/env bash
# What the documents (README.md, docs/, packaging/) say is what the tree
# holds, one case a run (tests/lib/cases.sh):
#   run_bits         every script they tell a user to run exists in git with
#                    its run bit (mode 100755)
#   links            every relative link leads to a file of the tree, and an
#                    anchor to a heading of it
#   paths            every path they name in backticks exists (a path with a
#                    placeholder in capitals, or a *, is a pattern: skipped)
#   version          the Debian changelog's version is the project's
#   server_variables every "N server variables" they write is the program's
#                    count, and the golden page of every variable lists the
#                    program's names in its order
#   host_settings    docs/testing.md gives the host checks' settings (body
#                    sizes, bursts, the soak) as deploy/hosts.toml has them
#   architectures    debian/control, the package's lintian overrides, the
#                    README and docs/testing.md name the architectures as
#                    tests/cross/architectures.txt has them
#
# usage: tests/lint_docs.sh CASE
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
# shellcheck source=tests/lib/cases.sh
source tests/lib/cases.sh
case_name=$1
documents=$(git ls-files README.md 'docs/*.md' 'packaging/*')
status=0
fail() { echo "FAIL: $*"; status=1; }

case_run_bits() {
    local script mode
    while read -r script; do
        mode=$(git ls-files -s -- "$script" | awk '{ print $1 }')
        if [ -z "$mode" ]; then
            fail "$script is named in the documents but is not in the tree"
        elif [ "$mode" != 100755 ]; then
            fail "$script is named in the documents but has mode $mode, not 100755"
        fi
    done < <(xargs grep -ohE '(^|[^A-Za-z0-9_./-])(scripts|tests|bench)/[A-Za-z0-9_/.-]+\.sh' <<<"$documents" |
        sed -E 's/^[^a-z]//' | grep -v '^scripts/lib/' | sort -u)
    [ "$status" -eq 0 ] && echo "ok: every script the documents name is in the tree and runnable"
    return "$status"
}

# A heading's anchor as GitHub makes it: lower case, spaces to hyphens,
# punctuation dropped.
anchors_of() { # FILE
    sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" | tr '[:upper:]' '[:lower:]' |
        sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

case_links() {
    local document target file anchor checked=0
    for document in $(grep '\.md$' <<<"$documents"); do
        while read -r target; do
            case $target in http://* | https://* | mailto:*) continue ;; esac
            file=${target%%#*} anchor=""
            [[ $target == *"#"* ]] && anchor=${target#*#}
            [ -n "$file" ] && file=$(dirname "$document")/$file || file=$document
            checked=$((checked + 1))
            if [ ! -e "$file" ]; then
                fail "$document links to $target, which is not in the tree"
            elif [ -n "$anchor" ] && ! grep -q -x -F -- "$anchor" <<<"$(anchors_of "$file")"; then
                fail "$document links to $target: $file has no heading with that anchor"
            fi
        done < <(grep -oE '\]\([^)]+\)' "$document" | sed -E 's/^\]\((.*)\)$/\1/')
    done
    [ "$status" -eq 0 ] && echo "ok: $checked links lead where they say"
    return "$status"
}

case_paths() {
    local path checked=0
    while read -r path; do
        path=${path%%:*}   # a path:line reference
        path=${path%/}
        [[ $path =~ [A-Z]{3,}|\*|\.\.\. ]] && continue
        checked=$((checked + 1))
        if [ -z "$(git ls-files -- "$path" | head -1)" ]; then
            fail "the documents name $path, which is not in the tree"
        fi
    done < <(xargs grep -ohE '`(src|tests|scripts|docs|deploy|bench|packaging|cmake)/[^` ]*`' <<<"$documents" |
        tr -d '`' | sort -u)
    [ "$status" -eq 0 ] && echo "ok: the $checked paths the documents name are in the tree"
    return "$status"
}

case_version() {
    local project changelog
    project=$(sed -n 's/^project(Quillorand VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    # The Debian changelog's upstream version: without the Debian revision.
    changelog=$(head -1 debian/changelog | sed -n 's/^quillorand (\([^)]*\)-[^)-]*).*/\1/p')
    [ -n "$project" ] && [ "$project" = "$changelog" ] ||
        fail "the project is version ${project:-?} (CMakeLists.txt), the changelog's ${changelog:-?}"
    [ "$status" -eq 0 ] && echo "ok: version $project in CMakeLists.txt and the changelog"
    return "$status"
}

case_host_settings() {
    python3 -S scripts/hostsuite facts
}

case_server_variables() {
    local count named listed
    count=$(sed -n 's/.*serverVariableCount = \([0-9]*\);/\1/p' src/page/ServerVariables.h)
    while read -r named; do
        [ "$named" = "$count" ] || fail "a document says $named server variables; the program has $count"
    done < <(xargs grep -ohE '[0-9]+ (server )?variables' <<<"$documents"$'\n'cmake/Packaging.cmake |
        awk '{ print $1 }')
    named=$(grep -oE '^ *\{"[A-Z_*]+",' src/page/ServerVariables.cpp | tr -d ' {",')
    listed=$(grep -a -v '^#' tests/golden/all-variables.env | cut -d= -f1)
    [ "$(wc -l <<<"$named")" = "$count" ] || fail "the table in ServerVariables.cpp has $(wc -l <<<"$named") rows"
    [ "$named" = "$listed" ] || fail "tests/golden/all-variables.env does not list the program's variables in order"
    [ "$status" -eq 0 ] && echo "ok: $count server variables, in the documents and the golden page"
    return "$status"
}

# The architectures' data is their one home; debian/ stands alone as a
# source package, and the documents list them, so each is held to it.
case_architectures() {
    # shellcheck source=scripts/lib/architectures.sh
    source scripts/lib/architectures.sh
    local arch static_pie=() fixed=() shown
    for arch in "${architectures[@]}"; do
        if [ "${arch_pie[$arch]}" = static-pie ]; then static_pie+=("$arch"); else fixed+=("$arch"); fi
    done
    shown=$(sed -n 's/^Architecture: //p' debian/control)
    [ "$shown" = "${architectures[*]}" ] || fail "debian/control's Architecture is '$shown', not '${architectures[*]}'"
    local on_musl=()
    for arch in "${architectures[@]}"; do
        [ "${arch_musl[$arch]}" = - ] || on_musl+=("$arch")
    done
    grep -q -F "musl-dev [${on_musl[*]}]," debian/control ||
        fail "debian/control does not build-depend on musl-dev [${on_musl[*]}], the architectures built on musl"
    local overrides=debian/quillorand.lintian-overrides
    grep -q -x -F "quillorand [${fixed[*]}]: statically-linked-binary [usr/lib/cgi-bin/Quillorand.exe]" "$overrides" ||
        fail "$overrides does not name the fixed-address architectures [${fixed[*]}] for statically-linked-binary"
    grep -q -x -F "quillorand [${static_pie[*]}]: shared-library-lacks-prerequisites [usr/lib/cgi-bin/Quillorand.exe]" \
        "$overrides" || fail "$overrides does not name the static-pie architectures [${static_pie[*]}]"
    local joined_pie joined_fixed
    joined_pie=$(printf '%s, ' "${static_pie[@]}") joined_fixed=$(printf '%s, ' "${fixed[@]}")
    grep -q -F "| ${joined_pie%, } | random (static-pie) |" README.md ||
        fail "README.md's table does not give ${joined_pie%, } as random (static-pie)"
    grep -q -F "| ${joined_fixed%, } | fixed " README.md ||
        fail "README.md's table does not give ${joined_fixed%, } as fixed"
    local platforms
    platforms=$(grep '^| Linux ' docs/testing.md | cut -d'|' -f2 | sed 's/x86-64/amd64/' | tr ',' ' ')
    for arch in "${architectures[@]}"; do
        [[ " $(echo $platforms) " == *" $arch "* ]] || fail "docs/testing.md's table of platforms has no Linux $arch"
    done
    [ "$status" -eq 0 ] && echo "ok: debian/, the README and docs/testing.md name the ${#architectures[@]} architectures as their data does"
    return "$status"
}

run_case "$case_name"

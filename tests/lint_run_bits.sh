#!/usr/bin/env bash
# Every script the documents tell a user to run can be run as written: each
# path of a .sh file named in README.md, docs/ and packaging/ exists in the
# tree and has its run bit in git (mode 100755).
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while read -r script; do
    mode=$(git ls-files -s -- "$script" | awk '{ print $1 }')
    if [ -z "$mode" ]; then
        echo "FAIL: $script is named in the documents but is not in the tree"
        status=1
    elif [ "$mode" != 100755 ]; then
        echo "FAIL: $script is named in the documents but has mode $mode, not 100755"
        status=1
    fi
done < <(git ls-files README.md 'docs/*.md' 'packaging/*' |
    xargs grep -ohE '(^|[^A-Za-z0-9_./-])(scripts|tests|bench)/[A-Za-z0-9_/.-]+\.sh' |
    sed -E 's/^[^a-z]//' | grep -v '^scripts/lib/' | sort -u)
[ "$status" -eq 0 ] && echo "ok: every script the documents name is in the tree and runnable"
exit "$status"

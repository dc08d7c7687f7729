#!/usr/bin/env bash
# Rewrites every NAME.html from the program's output for NAME.env. Read the
# diff (git diff tests/golden) before committing: these pages are the contract.
#
# usage: regenerate.sh PROGRAM [GOLDEN_DIR]
set -eu
# shellcheck source=tests/golden/envfile.sh
source "$(dirname "$0")/envfile.sh"
program=$1
dir=${2:-$(dirname "$0")}
for envfile in "$dir"/*.env; do
    read_env_file "$envfile"
    body=/dev/null
    [ -f "${envfile%.env}.body" ] && body=${envfile%.env}.body
    env -i "${variables[@]}" "$program" <"$body" >"${envfile%.env}.html"
done

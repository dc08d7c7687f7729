# shellcheck shell=bash
# A test script of named cases. A case is a function case_NAME; CTest lists a
# script's cases from its text (one test PREFIX/NAME each, see
# cmake/ScriptCases.cmake) and each test runs one case in a process of its
# own. A case passes with status 0, fails with 1, and cannot run here with 77
# after a "SKIP: reason" line, which CTest reports as skipped, never passed.
#
# By hand: SCRIPT CASE ARGS... runs one case, SCRIPT all ARGS... runs each in
# turn and prints one line a case.

skip_case() { # REASON...: the case cannot run here
    echo "SKIP: $*"
    exit 77
}

list_cases() { # the script's cases, one a line
    declare -F | awk '$3 ~ /^case_/ { sub(/^case_/, "", $3); print $3 }'
}

run_case() { # NAME: runs that case, or every case for "all"
    local name=$1 result failed=0
    if [ "$name" = all ]; then
        for name in $(list_cases); do
            (case_"$name") >/dev/null 2>&1
            result=$?
            case $result in
            0) echo "ok $name" ;;
            77) echo "skipped $name" ;;
            *) echo "FAILED $name (status $result)"; failed=1 ;;
            esac
        done
        return "$failed"
    fi
    if ! declare -F "case_$name" >/dev/null; then
        echo "no case '$name'; the cases: $(list_cases | tr '\n' ' ')" >&2
        return 2
    fi
    "case_$name"
}

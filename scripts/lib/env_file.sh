# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by scripts/run.sh: reads an environment file a person saved, say
# from their own server, into the array `variables`, ready for env -i. One
# NAME=value a line; lines starting with # and blank lines are skipped. A
# file saved on Windows reads as written: its CR LF line ends, a UTF-8
# byte-order mark before its first line and a shell's `export NAME=value`
# are taken for what they mean, and every other byte of a value is kept.
#
# read_environment_file FILE [NAME]
#   Fails, naming the file (as NAME, where given) and the line, when FILE is
#   missing or a line is no NAME=value (env -i would take it for the
#   command to run).
read_environment_file() {
    local file=$1 name=${2:-$1} line number=0
    variables=()
    if [ ! -e "$file" ]; then
        echo "$name: no such file" >&2
        return 1
    elif [ ! -f "$file" ] || [ ! -r "$file" ]; then
        echo "$name: not a file this user can read" >&2
        return 1
    fi
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        [ "$number" -ne 1 ] || line=${line#$'\xef\xbb\xbf'}
        line=${line%$'\r'}
        case $line in
        '' | '#'*) continue ;;
        'export '*) line=${line#export }; line=${line#"${line%%[! ]*}"} ;;
        esac
        case $line in
        [!=]*=*) variables+=("$line") ;;
        *)
            echo "$name, line $number: not a NAME=value line: $line" >&2
            return 1
            ;;
        esac
    done < <(cat -- "$file")
}

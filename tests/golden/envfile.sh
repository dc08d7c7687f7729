# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the page tests: reads a NAME.env file, one NAME=value a line
# (lines starting with # and empty lines are skipped), into the array
# `variables`, ready for env -i.
#
# read_env_file FILE [--utf8]
#   --utf8: the file's Windows-1252 bytes are passed as UTF-8, the form in
#           which Wine hands them on in the ANSI code page.
#   Fails, naming the line, when a line has no "=" or no name before it: env
#   would take such a word for the command to run.
read_env_file() {
    local file=$1 line
    if [ "${2:-}" = --utf8 ]; then
        mapfile -t variables < <(LC_ALL=C grep -a -v -e '^#' -e '^$' "$file" | iconv -f CP1252 -t UTF-8)
    else
        mapfile -t variables < <(LC_ALL=C grep -a -v -e '^#' -e '^$' "$file")
    fi
    for line in "${variables[@]}"; do
        case $line in
        [!=]*=*) ;;
        *)
            echo "$file: not a NAME=value line: $line" >&2
            return 1
            ;;
        esac
    done
}

# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the shell scripts that serve the program: the hosts' data, from
# deploy/hosts.toml, as shell variables (hosts, windows_hosts, host_checks,
# host_FIELD[NAME], host_known[NAME:CHECK], windows_host_server[NAME]), and
# the supervisor of scripts/hostsuite, which starts, waits for and stops
# every host, as shell functions:
#
# host_start NAME ROOT PORT STATE   writes the host's config from deploy/ into
#                                   STATE, starts its processes and waits
#                                   until it answers
# host_start_anywhere NAME ROOT STATE
#                                   the same on a port free at the time, which
#                                   it puts in host_port
# host_launch NAME ROOT STATE PORT -- COMMAND...
#                                   COMMAND started as a host would be
# host_stop                         stops every host this shell started
# host_url NAME PORT                the URL of the program under that host
#
# ROOT is the folder served; the program goes into ROOT/${host_prefix[NAME]}.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$project_root/scripts/lib/wine.sh"

hostsuite() {
    python3 "$project_root/scripts/hostsuite" "$@"
}

# What the data defines, declared here for the readers of these scripts
# (and shellcheck); `python3 scripts/hostsuite bash` gives the values.
hosts=() windows_hosts=() host_checks=() windows_host_checks=()
windows_table_heading="" host_suite_limit_slack=""
declare -gA host_packages=() host_server=() host_windows_server=() host_covered=() host_limit_why=()
declare -gA host_raise_with=() host_prefix=() host_longest=() host_beyond=() host_software=()
declare -gA host_short_body=() host_wide_burst=() host_notes=() host_under_load=() host_keeps_root=()
declare -gA host_start_seconds=() host_burst_requests=() host_fetch=() host_windows=()
declare -gA host_starts_windows_process=() host_known=()
host_suite_large_post_bytes="" host_suite_burst_requests="" host_suite_burst_connections=""
host_suite_wide_burst_connections="" host_suite_windows_burst_requests="" host_suite_windows_burst_connections=""
host_suite_soak_seconds="" host_suite_soak_connections="" host_suite_soak_requests_per_connection=""
host_suite_soak_short_body_bytes="" host_suite_soak_leave_seconds="" host_suite_leftover_seconds=""
host_data=$(hostsuite bash) || return 1
eval "$host_data"
unset host_data
declare -gA windows_host_server=()
for _name in "${!host_windows_server[@]}"; do
    windows_host_server[$_name]=${host_windows_server[$_name]}
done
unset _name

host_states=()

host_start() { # NAME ROOT PORT STATE
    hostsuite start "$1" "$2" "$4" --port "$3" >/dev/null || return 1
    host_states+=("$4")
}

host_start_anywhere() { # NAME ROOT STATE
    host_port=$(hostsuite start "$1" "$2" "$3") || return 1
    host_states+=("$3")
}

host_launch() { # NAME ROOT STATE PORT -- COMMAND...
    hostsuite launch "$1" "$2" "$3" "$4" 10 "${@:5}" >/dev/null || return 1
    host_states+=("$3")
}

host_stop() {
    [ ${#host_states[@]} -eq 0 ] || hostsuite stop "${host_states[@]}" || true
    host_states=()
}

host_url() { # NAME PORT
    echo "http://127.0.0.1:$2${host_prefix[$1]}Quillorand.exe"
}

host_port_taken() { # PORT: true when something accepts connections there or holds it
    hostsuite port-taken "$1"
}

host_free_port() { # sets host_port to a port nothing listens on
    host_port=$(hostsuite free-port)
}

# How many of the program's processes the started hosts run now.
host_programs() {
    local state count=0
    for state in "${host_states[@]}"; do
        count=$((count + $(hostsuite programs "$state")))
    done
    echo "$count"
}

# PORT PATH OUT: a plain HTTP/1.0 GET with the suite's client, the answer
# whole in OUT; prints the status.
host_raw_get() {
    hostsuite raw-get "$@"
}

# FILE NAME TEXT: the page in FILE has a server-variable row NAME that holds
# TEXT. The row is captured and matched, not piped into grep -q: under
# pipefail a writer cut off when grep stops reading early fails the check.
page_row_has() {
    local row
    row=$(grep -a -F "<small>$2</td>" "$1") || return 1
    [[ $row == *"$3"* ]]
}

# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the shell scripts that start a host: the supervisor of
# scripts/hostsuite, which starts, waits for and stops every host, as shell
# functions. What a script needs to know of a host it asks the runner
# (hostsuite list, field, name, url).
#
# host_start_anywhere NAME ROOT STATE
#                                   writes the host's config from deploy/ into
#                                   STATE, starts its processes on a port free
#                                   at the time, which it puts in host_port,
#                                   and waits until it answers
# host_launch NAME ROOT STATE PORT -- COMMAND...
#                                   COMMAND started as a host would be
# host_stop                         stops every host this shell started
# host_url NAME PORT                the URL of the program under that host
#
# ROOT is the folder served; the program goes into ROOT$(hostsuite field
# NAME prefix).

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

hostsuite() {
    python3 "$project_root/scripts/hostsuite" "$@"
}

host_states=()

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
    hostsuite url "$1" "$2"
}

host_port_taken() { # PORT: true when something accepts connections there or holds it
    hostsuite port-taken "$1"
}

host_free_port() { # sets host_port to a port nothing listens on
    host_port=$(hostsuite free-port)
}

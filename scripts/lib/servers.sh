# Sourced by the project's scripts: starts and stops the web servers that
# serve Quillorand.exe, each from its config in deploy/, in a folder of its own.
#
# server_config NAME ROOT PORT STATE   writes STATE/NAME.conf from deploy/NAME.conf
# server_start NAME ROOT PORT STATE    starts it in the foreground under setsid;
#                                      sets server_pid and waits until it answers
# server_stop                          stops its process group and reaps it

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

server_config() {
    local name=$1 root=$2 port=$3 state=$4
    sed -e "s|@ROOT@|$root|g" -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" \
        -e "s|@ADDRESS@|127.0.0.1|g" -e "s|@MODULES@|/usr/lib/apache2/modules|g" \
        "$project_root/deploy/$name.conf" >"$state/$name.conf"
}

server_start() {
    local name=$1 root=$2 port=$3 state=$4
    server_config "$@"
    case $name in
    lighttpd) setsid lighttpd -D -f "$state/lighttpd.conf" </dev/null >"$state/stdout.log" 2>&1 & ;;
    apache)
        local defines=()
        if [ "$(id -u)" -eq 0 ]; then
            defines=(-DRUN_AS_ROOT)
            # The unprivileged user must reach the program and write its state.
            chmod 755 "$state" "$root"
            chown www-data "$state"
        fi
        setsid apache2 -f "$state/apache.conf" -DFOREGROUND "${defines[@]}" \
            </dev/null >"$state/stdout.log" 2>&1 &
        ;;
    esac
    server_pid=$!
    local tries
    for tries in $(seq 1 100); do
        if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
            return 0
        fi
        if ! kill -0 "$server_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "$name did not start on port $port:" >&2
    cat "$state/stdout.log" "$state/error.log" >&2 2>/dev/null
    server_stop
    return 1
}

server_stop() {
    [ -n "${server_pid:-}" ] || return 0
    kill -TERM -- "-$server_pid" 2>/dev/null
    # The server is this shell's child, so wait reaps it; bound the wait and
    # fall back to SIGKILL for the whole group.
    local tries state
    for tries in $(seq 1 50); do
        state=$(ps -o stat= -p "$server_pid" 2>/dev/null | tr -d " ")
        # Gone, or a zombie that only wait can clear.
        [ -z "$state" ] || [ "${state:0:1}" = Z ] && break
        sleep 0.1
    done
    kill -KILL -- "-$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
}

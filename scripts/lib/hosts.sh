# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the project's scripts: the web servers that serve Quillorand.exe,
# each described once, as data, and started and stopped the same way.
#
# host_start NAME ROOT PORT STATE   writes the host's config from deploy/ into
#                                   STATE, starts its processes under env -i
#                                   and setsid, and waits until it answers
# host_start_anywhere NAME ROOT STATE
#                                   the same on a port free at the time, which
#                                   it puts in host_port
# host_stop                         stops their process groups and reaps them
# host_wait PORT ROOT               waits until the last launched host answers
# host_url NAME PORT                the URL of the program under that host
#
# ROOT is the folder served; the program goes into ROOT/$prefix. Every host
# listens on 127.0.0.1 only. A host counts as started only once it serves a
# token of its own from ROOT, so that another server already listening on
# the port (another run of these tests, say) is never taken for it.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$project_root/scripts/lib/wine.sh"

# Where the Windows hosts' part of docs/hosts.md starts.
windows_table_heading="## The Windows build under Wine"

# The server tests hold each host to its limit within this many bytes either
# way, so that a point release that moves it a little fails nothing; the
# exact values, for the docs, come from tests/servers/probe_limits.sh.
host_limit_slack=64

# The checks the host suite (tests/servers/run.sh) makes of every host, each
# a test of its own, servers/HOST/CHECK; the Windows hosts' also
# windows_host_checks.
host_checks=(get_page program_user variables server_software unset_marker header_block path_info
    form_post large_post chunked_post head within_limit past_limit burst leftovers soak)
windows_host_checks=(non_ascii)

# Each host is one entry, `host NAME FIELD=VALUE...`, in the order of the
# host table, with its files in deploy/ (see host_command_of). The fields:
#   packages        what it needs from Debian
#   server          its name in the deploy guide's table; covered, how the
#                   tests cover it there; limit_why and raise_with, what
#                   sets its query limit and how to raise it
#   prefix          where the program sits under the document root (/ by
#                   default; busybox and Python run CGI programs only under
#                   /cgi-bin/)
#   longest         the longest query string it passes whole to the program,
#                   for a GET from host_raw_get, and beyond, its answer to
#                   one byte more, which never reaches the program ("none"
#                   for no answer at all; tests/servers/probe_limits.sh
#                   finds both)
#   software        how it names itself in SERVER_SOFTWARE (the start)
#   short_body      what it does with a POST whose body stops short of its
#                   Content-Length, the client silent but connected: its
#                   answer and when ("closed" for none, "none" for neither
#                   within 70 s), and whether the program waits meanwhile
#                   (tests/servers/probe_timeouts.sh finds it)
#   wide_burst      1: its burst is at 128 connections, which it takes with
#                   no failure; 32 otherwise (Apache's event MPM resets
#                   connections at 128,
#                   Python's queue of 5 times out, and WEBrick takes it but
#                   at under 30 requests/s, past the burst's minute on a
#                   small machine)
#   notes           what a user deploying under it must know, for
#                   docs/hosts.md (sentences)
#   under_load      what the soak of 60 s at 64 and 256 connections showed,
#                   run by hand (docs/testing.md), for the same notes
#   keeps_root      why, started as root, it still runs the program as root
#                   (its user check is then skipped)
#   known_CHECK     a failure of the host's own (what it does against CGI's
#                   rule or whatever the CGI program does), in words
#   symptom_CHECK   what that failure looks like: an extended regular
#                   expression that every failure message of CHECK must
#                   match. The check then passes, with the known failure
#                   noted; any other failure (a fault of the program's
#                   among them) fails it; and when the host no longer shows
#                   the failure, the check fails as fixed, so that the data
#                   is mended. Every known_CHECK needs one.
#   sometimes_CHECK 1: the known failure comes now and then, not every run:
#                   a run without it passes
#   start_seconds   how long it may take to answer once started (10)
#   burst_requests  the requests of its burst (1000): fewer for a
#                   host that starts an interpreter of its own for every
#                   request besides the program
#   fetch           a Debian package that must not be installed (merecat's
#                   conflicts with apache2-utils and would remove Apache):
#                   downloaded and unpacked under build/hosts/NAME/, which
#                   @FETCHED@ names in its files; its dependencies go in
#                   packages
#   windows         1: a host of the Windows build, under Wine; its server
#                   names it for scripts/serve.sh --windows, and
#                   starts_windows_process=1 when it starts the program as
#                   a Windows process
hosts=()
windows_hosts=()
declare -gA host_packages=() host_server=() host_covered=() host_limit_why=() host_raise_with=()
declare -gA host_prefix=() host_longest=() host_beyond=() host_software=() host_wide_burst=()
declare -gA host_under_load=() host_short_body=() host_keeps_root=() host_known=() host_start_seconds=() host_windows=() host_notes=()
declare -gA host_symptom=() host_sometimes=()
declare -gA windows_host_server=() host_starts_windows_process=() host_fetch=() host_burst_requests=()

host() { # NAME FIELD=VALUE...
    local name=$1 field key value
    shift
    host_prefix[$name]=/
    host_start_seconds[$name]=10
    for field in "$@"; do
        key=${field%%=*} value=${field#*=}
        case $key in
        known_* | symptom_* | sometimes_*)
            local check=${key#*_} kind=${key%%_*}
            if [[ " ${host_checks[*]} ${windows_host_checks[*]} " != *" $check "* ]]; then
                echo "hosts.sh: host $name names a known failure of no check: $key" >&2
                return 1
            fi
            local -n known_values="host_$kind"
            known_values[$name:$check]=$value
            unset -n known_values
            ;;
        server) if [[ " $* " == *" windows=1 "* ]]; then windows_host_server[$name]=$value; else host_server[$name]=$value; fi ;;
        starts_windows_process) host_starts_windows_process[$name]=$value ;;
        *)
            if ! declare -p "host_$key" >/dev/null 2>&1; then
                echo "hosts.sh: host $name has an unknown field $key" >&2
                return 1
            fi
            local -n values="host_$key"
            values[$name]=$value
            unset -n values
            ;;
        esac
    done
    local known
    for known in "${!host_known[@]}"; do
        if [[ $known == "$name:"* ]] && [ -z "${host_symptom[$known]:-}" ]; then
            echo "hosts.sh: host $name's known failure of ${known#*:} has no symptom_${known#*:}" >&2
            return 1
        fi
    done
    if [ -n "${host_windows[$name]:-}" ]; then
        windows_hosts+=("$name")
    else
        hosts+=("$name")
    fi
}

host lighttpd packages=lighttpd short_body='closed at 60 s' \
    under_load='Its memory grew from 4 to 12 MB.' \
    server=lighttpd covered='tested: `deploy/lighttpd.conf`' \
    limit_why='8 KiB for the request line and headers together' \
    raise_with='`server.max-request-field-size`' \
    longest=8080 beyond=431 software=lighttpd/ wide_burst=1
host apache packages=apache2 short_body='408 at 60 s' \
    under_load='At 256 connections it reset 4411 of 34748 requests; its memory grew from 18 to 43 MB.' \
    server='Apache httpd' \
    covered='tested: `deploy/apache.conf`; the Debian package with the stock configuration' \
    limit_why='8190 of request line' raise_with='`LimitRequestLine`' \
    longest=8162 beyond=414 software=Apache/ \
    known_burst='Debian'"'"'s event MPM resets a connection now and then at 32 clients too, one of the burst'"'"'s 1000 in 2 of some 10 runs here, on a busy machine' \
    symptom_burst=': [1-9] failed \(([1-9] (ECONNRESET|EPIPE|socket hang up)(, )?)+\)' sometimes_burst=1 \
    notes='With Debian'"'"'s event MPM and its default settings it resets some connections at 128 clients, new ones as well as kept-alive ones (several hundred of 1000 here); with the prefork MPM it resets none.'
host nginx packages='nginx fcgiwrap spawn-fcgi' short_body='closed at 60 s' \
    server='nginx + fcgiwrap' covered='tested: `deploy/nginx.conf`, fcgiwrap started by spawn-fcgi' \
    limit_why='an 8 KiB header buffer' raise_with='`large_client_header_buffers`' \
    longest=8161 beyond=414 software=nginx/ wide_burst=1
host busybox packages=busybox short_body='none; the program waits for the client' \
    under_load='At 256 connections it reset 25 of 40432 requests (its queue of 9).' \
    server='busybox httpd' covered='tested: `deploy/busybox.command`, CGI under `/cgi-bin/`' \
    raise_with='(built in)' prefix=/cgi-bin/ \
    longest=8157 beyond=400 software='busybox httpd/' wide_burst=1 \
    notes='It listens with a queue of 9 connections: past it, new connections wait for the client'"'"'s retries (a second or more); at 32 connections none is lost.'
# Debian's mini_httpd 1.30 closes the connection of a POST with a body
# without a reply, nearly always (now and then, under load, it answers).
host mini_httpd packages=mini-httpd short_body='408 at 60 s' \
    under_load='Its memory stayed at 4 MB; in an earlier soak with 16 KB queries some of its processes crashed (a segfault in libc, in the kernel'"'"'s log).' \
    server=mini_httpd covered="tested: \`deploy/mini_httpd.command\` (\`-c '**.exe'\`)" \
    limit_why="Linux's 128 KiB for one variable" raise_with="(Linux's limit)" \
    longest=131058 beyond=500 software=mini_httpd/ \
    known_form_post='Debian'"'"'s mini_httpd 1.30 answers a POST with a body with nothing' \
    symptom_form_post='status 000' sometimes_form_post=1 \
    known_large_post='Debian'"'"'s mini_httpd 1.30 answers a POST with a body with nothing' \
    symptom_large_post='^a POST with a 100000-byte body: status 000,' sometimes_large_post=1 wide_burst=1
host h2o packages=h2o short_body='closed at 10 s' \
    under_load='Its memory grew from 36 to 74 MB and stayed there.' \
    server=h2o covered='tested: `deploy/h2o.conf`, through its `fastcgi-cgi` wrapper' \
    limit_why="Linux's limit" raise_with="(Linux's limit)" \
    longest=131043 beyond=503 software=h2o/ wide_burst=1 \
    notes='Its `fastcgi-cgi` wrapper leaves its `perl` children as zombies until h2o stops.'
host civetweb packages=civetweb short_body='200 at 60 s' \
    under_load='At 256 connections it served 16878 requests in the minute, against some 40000 under lighttpd.' \
    server=civetweb covered='tested: `deploy/civetweb.command` (`-cgi_pattern **.exe$`)' \
    limit_why='its 16 KiB request buffer' raise_with='`max_request_size`' \
    longest=16272 beyond=400 software=CivetWeb/ wide_burst=1
host twisted packages=python3-twisted short_body='closed at 60 s' \
    under_load='It served fewer requests at 256 connections than at 64 (7996 against 9696), and its memory grew from 49 to 100 MB.' \
    server='Twisted `twistd3 web`' covered='tested: `deploy/twisted.command` (`--processor .exe=twisted.web.twcgi.CGIScript`)' \
    limit_why='its 16 KiB request line' raise_with='(built in)' \
    longest=16282 beyond=400 software=TwistedWeb/ \
    known_path_info='Twisted 22.4 answers any PATH_INFO past a CGI script with 500 (Processing Failed)' \
    symptom_path_info='(: status 500,|^PATH_INFO is not /a/b$)' wide_burst=1
host webrick packages='ruby ruby-webrick' burst_requests=300 short_body='408 at 30 s' \
    under_load='At 256 connections 396 of 2652 requests got no answer within 20 s; its memory grew from 22 to 69 MB.' \
    server='Ruby WEBrick' covered='tested: `deploy/webrick.rb`, its `CGIHandler` for `.exe`' \
    limit_why='its 2083-byte request line, `MAX_URI_LENGTH`: the form'"'"'s state ends there' \
    raise_with='(built in)' longest=2052 beyond=414 software=WEBrick/ \
    notes='It starts a Ruby interpreter (its `cgi_runner.rb`) for every request besides the program, so the suite bursts it with 300 requests. Its 2083-byte request line ends the form'"'"'s state early (414). It takes 128 connections with no failure here, but at under 30 requests/s, so the suite bursts it at 32.'
host plack packages='libplack-perl libcgi-emulate-psgi-perl libcgi-compile-perl' short_body='none' \
    under_load='It served 2173 requests in the minute at 64 connections, 7555 at 256.' \
    server='Perl Plack (`plackup`)' covered='tested: `deploy/plack.psgi`, `Plack::App::WrapCGI`' \
    limit_why="Linux's limit" raise_with="(Linux's limit)" longest=130960 beyond=none software=CGI-Emulate-PSGI wide_burst=1
host mighttpd2 packages=mighttpd2 short_body='closed at 58 s' \
    under_load='Its memory grew from 33 to 131 MB.' \
    server=mighttpd2 covered='tested: `deploy/mighttpd2.conf` and `deploy/mighttpd2.route`, CGI under `/cgi-bin/`' \
    limit_why='its request buffer' raise_with='(built in)' \
    prefix=/cgi-bin/ longest=51082 beyond=400 software=Mighttpd/ \
    known_head='mighttpd2 4.0 answers HEAD with 405 without starting the CGI program' \
    symptom_head='^HEAD: status 405,' \
    known_chunked_post='mighttpd2 4.0 passes a chunked body with neither CONTENT_LENGTH nor its Transfer-Encoding, against CGI'"'"'s rule, so no program can tell it has a body to read; past what its pipe holds the page is lost (500)' \
    symptom_chunked_post='^a chunked POST of (65536|1048576) bytes: status (500|000),' wide_burst=1 \
    notes='It passes the program no request header at all (no `HTTP_*` variable), and `CONTENT_LENGTH=0` for a GET.'
host yaws packages=yaws short_body='closed at 30 s' \
    under_load='Its memory grew from 78 to 148 MB.' \
    server=yaws covered='tested: `deploy/yaws.conf`, `yaws_appmod_cgi` under `/cgi-bin/`' \
    limit_why='a 16 KiB request line' raise_with='(built in)' \
    prefix=/cgi-bin/ longest=16345 beyond=none software=Yaws/ \
    known_path_info='yaws 2.1 answers any PATH_INFO past a script of yaws_appmod_cgi with 500' \
    symptom_path_info='(: status 500,|^PATH_INFO is not /a/b$)' \
    known_chunked_post='yaws 2.1 passes a chunked body with neither CONTENT_LENGTH nor its Transfer-Encoding, against CGI'"'"'s rule, so no program can tell it has a body to read; a large one loses the page (no answer)' \
    symptom_chunked_post='^a chunked POST of (65536|1048576) bytes: status (000|500),' wide_burst=1
host merecat fetch=merecat packages='libconfuse2 libssl3 zlib1g' short_body='none; the program waits for the client' \
    under_load='At 256 connections it answered 22030 of 39751 requests with 503 (past its limit of programs at once) and 1808 with an answer the client could not parse.' \
    server=merecat covered='tested: `deploy/merecat.conf`, the package unpacked, not installed' \
    limit_why='its request buffer' raise_with='(built in)' longest=16372 beyond=400 software=merecat/ wide_burst=1 \
    notes='Its Debian package conflicts with `apache2-utils` and removes Apache when installed: the suite unpacks it instead (`apt-get download`, `dpkg-deb -x`). Past its limit of CGI programs running at once (`limit` in its `cgi` section) it answers 503: `deploy/merecat.conf` sets 256.'
host tomcat10 packages=tomcat10 start_seconds=60 short_body='400 at 40 s' \
    under_load='Alone, it served 20781 requests in the minute at 256 connections, its threads growing from 187 to 445 and its memory from 316 to 496 MB; in a run beside three other hosts it answered three long pages cut short with status 200 and then stopped (its log was not kept).' \
    server='Tomcat 10' covered='tested: `deploy/tomcat10.server.xml` and `deploy/tomcat10.web.xml`, its `CGIServlet` under `/cgi-bin/`' \
    limit_why='an 8 KiB header buffer' raise_with='the connector'"'"'s `maxHttpHeaderSize`' \
    prefix=/cgi-bin/ longest=8072 beyond=400 software=TOMCAT wide_burst=1 \
    notes='It sets `AUTH_TYPE`, `REMOTE_USER` and `REMOTE_IDENT` empty rather than unset, and its CGI servlet needs a privileged context and `executable` set empty.'
host jetty9 packages=jetty9 start_seconds=60 short_body='none; the program waits past the client' \
    under_load='At 64 connections, once the clients that left had taken its threads, 155 of 3434 requests got no answer within 20 s; at 256, alone, its answers stopped until the soak gave up, and in a run beside three other hosts it had stopped before then.' \
    server='Jetty 9' covered='tested: `deploy/jetty9.context.xml` and `deploy/jetty9.web.xml`, its CGI servlet under `/cgi-bin/`' \
    limit_why='an 8 KiB request header buffer' raise_with='`jetty.httpConfig.requestHeaderSize`' \
    prefix=/cgi-bin/ longest=8106 beyond=431 software=jetty/ wide_burst=1 \
    known_soak='a client that leaves before sending the whole body its `Content-Length` announced leaves the program waiting for the rest, and a thread of Jetty'"'"'s with it, until Jetty stops: neither the client leaving nor any timeout of Jetty'"'"'s ends them' \
    symptom_soak='(^[0-9]+ of the program'"'"'s processes still running 10 s after the soak$|^the host holds [0-9]+ descriptors 10 s after the soak, [0-9]+ before$)' \
    sometimes_soak=1 \
    notes='It sets `AUTH_TYPE` and `REMOTE_USER` empty rather than unset; its CGI servlet must be asynchronous and looks the script up by the whole path from `cgibinResourceBase`.'
host python packages=python3 short_body='none; the program waits for the client' \
    under_load='At 256 connections 261 of 2810 requests got no answer within 20 s and 121 were reset; its descriptors went from 6 to 12.' \
    server='Python `http.server --cgi`' covered='tested: `deploy/python.command`, CGI under `/cgi-bin/`' \
    limit_why='a 65536-byte request line' raise_with='(built in)' prefix=/cgi-bin/ \
    longest=65497 beyond=414 software=SimpleHTTP/ \
    notes='It listens with a queue of 5: at 128 connections the burst'"'"'s client times out; at 32, new connections wait for retries, but none is lost.'

# The hosts of the Windows build, under Wine: Linux lighttpd through Wine's
# loader, and two Windows web servers (scripts/windows_hosts.sh builds them)
# that start the program as a Windows process, with CreateProcess and a
# Windows environment block. Under Wine, lighttpd's limit is its own,
# civetweb's its 16 KiB request buffer and Go's its 1 MiB (and 4 KiB) for
# the request line and headers.
host lighttpd-wine windows=1 server=lighttpd packages='lighttpd wine64' \
    longest=8080 beyond=431 software=lighttpd/ \
    keeps_root="Wine refuses a prefix another user owns, and the tests' prefix is root's"
# civetweb under Wine 8.0 cuts a page short or resets a connection about
# once in a thousand requests, at 8 connections as at one, and now and then
# stalls one past the burst's minute.
host civetweb-wine windows=1 server=civetweb starts_windows_process=1 packages=wine64 \
    longest=16272 beyond=400 software=CivetWeb/ \
    keeps_root='a Windows server under Wine: Wine refuses a prefix another user owns' \
    known_burst='civetweb under Wine 8.0 loses about one request in a thousand' \
    symptom_burst=': [1-9] failed \(([1-9] (another body|status 500|ECONNRESET|EPIPE|socket hang up)(, )?)+\)' sometimes_burst=1
host go-wine windows=1 server=go starts_windows_process=1 packages=wine64 \
    longest=1052560 beyond=431 software=go \
    keeps_root='a Windows server under Wine: Wine refuses a prefix another user owns'

# Every Debian package the hosts need, once each.
host_all_packages() {
    local name
    for name in "${hosts[@]}" "${windows_hosts[@]}"; do
        echo "${host_packages[$name]}"
    done | tr ' ' '\n' | sort -u | tr '\n' ' '
}

# Its files: deploy/NAME.* (configs, a short main), each filled in into the
# host's state folder (host_start). Its processes: deploy/NAME.helper, if
# there is one, then deploy/NAME.command,
# the server that answers on PORT. Each file's last line is the command, with
# the configs' placeholders (@ROOT@ @PORT@ @STATE@ @ADDRESS@) and @USER@, the
# unprivileged user a host started as root serves as. Words are split on
# spaces, without globbing.
host_command_of() { # NAME KIND: the command in deploy/NAME.KIND, or nothing
    local file=$project_root/deploy/$1.$2
    if [ -f "$file" ]; then
        grep -v '^#' "$file" | tail -1
    fi
}

# FILE NAME TEXT: the page in FILE has a server-variable row NAME that holds
# TEXT. The row is captured and matched, not piped into grep -q: under
# pipefail a writer cut off when grep stops reading early fails the check.
page_row_has() {
    local row
    row=$(grep -a -F "<small>$2</td>" "$1") || return 1
    [[ $row == *"$3"* ]]
}

host_url() {
    echo "http://127.0.0.1:$2${host_prefix[$1]}Quillorand.exe"
}

# The unprivileged user, or nothing when not run as root.
host_user() {
    if [ "$(id -u)" -eq 0 ]; then
        echo www-data
    fi
}

# Wine's settings as words of env: WINEPREFIX=... NAME=value ...
host_wine_environment() {
    local prefix=${WINEPREFIX:-$1/wineprefix}
    echo "WINEPREFIX=${prefix// /$host_space} ${wine_settings[*]}"
}

# What a space inside a placeholder's value becomes: itself in a config, and
# in a command a byte that host_launch turns back into a space once the
# command is split into words, so that a path with spaces stays one word.
host_space=" "
host_space_in_commands=$'\x1f'

# Wine's settings as lighttpd's mod_setenv takes them: "NAME" => "value", ...
host_wine_settings() {
    local setting out=""
    for setting in "${wine_settings[@]}"; do
        out+="\"${setting%%=*}\" => \"${setting#*=}\", "
    done
    echo "${out%, }"
}

# TEXT NAME ROOT PORT STATE: the placeholders filled in. Not run as root, a
# command's options naming @USER@ and a config's lines naming it are
# dropped. @AS_USER@ starts a server that has no such option as the user
# (setpriv), and is nothing when not run as root.
host_fill() {
    local user apache_defines="" s=$host_space
    user=$(host_user)
    [ -n "$user" ] && apache_defines=-DRUN_AS_ROOT
    local root=${3// /$s} state=${5// /$s} wine=${HOST_WINE:-$wine_loader}
    local windows_servers=$project_root/build/windows-hosts
    sed -e "s|@ROOT@|$root|g" -e "s|@PORT@|$4|g" -e "s|@STATE@|$state|g" -e "s|@ADDRESS@|127.0.0.1|g" \
        -e "s|@MODULES@|/usr/lib/apache2/modules|g" -e "s|@WINE@|${wine// /$s}|g" \
        -e "s|@WINEPREFIX@|${WINEPREFIX:-$5/wineprefix}|g" -e "s|@APACHE_DEFINES@|$apache_defines|g" \
        -e "s|@WINE_SETTINGS@|$(host_wine_settings)|g" -e "s|@WINE_LOADER@|${wine_loader// /$s}|g" \
        -e "s|@WINE_ENVIRONMENT@|$(host_wine_environment "$5")|g" \
        -e "s|@WINDOWS_HOSTS@|${windows_servers// /$s}|g" \
        -e "s|@FETCHED@|$(host_fetched "$2" | sed "s/ /$s/g")|g" \
        -e "s|@AS_USER@|${user:+setpriv --reuid=$user --regid=$user --init-groups --}|g" \
        -e "$([ -n "$user" ] && echo "s|@USER@|$user|g" || echo 's/ --*[A-Za-z_-]*[ =]@USER@//g; /@USER@/d')" \
        <<<"$1"
}

# NAME: where its fetched package is unpacked.
host_fetched() {
    echo "$project_root/build/hosts/$1"
}

# NAME: downloads and unpacks its package (host_fetch) unless already
# there; never installs it.
host_fetch_package() {
    local package=${host_fetch[$1]:-} folder download
    [ -n "$package" ] || return 0
    folder=$(host_fetched "$1")
    [ -f "$folder/.unpacked" ] && return 0
    download=$(mktemp -d)
    chmod 755 "$download" # apt's own user writes the download when run as root
    if ! (cd "$download" && apt-get download -q "$package" >/dev/null 2>"$download/errors") ||
        ! rm -rf "$folder" || ! mkdir -p "$folder" || ! dpkg-deb -x "$download"/*.deb "$folder"; then
        echo "could not fetch the package $package for $1:" >&2
        cat "$download/errors" >&2
        rm -rf "$download"
        return 1
    fi
    rm -rf "$download"
    touch "$folder/.unpacked"
}

host_pids=()

host_launch() { # LOG COMMAND: one process group, with nothing of our environment
    local log=$1 words word command=()
    # The command's words split at spaces, unglobbed; spaces inside a
    # placeholder's value come back (host_space).
    read -r -a words <<<"$2"
    for word in "${words[@]}"; do
        command+=("${word//$host_space_in_commands/ }")
    done
    (
        exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin setsid "${command[@]}" </dev/null >>"$log" 2>&1
    ) &
    host_pids+=($!)
}

# TEXT NAME ROOT PORT STATE: host_fill for a command line (see host_space).
host_fill_command() {
    local host_space=$host_space_in_commands
    host_fill "$@"
}

host_token_file=quillorand-host-token.txt

# PORT: true when something accepts connections on 127.0.0.1:PORT.
host_port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# PORT ROOT [SECONDS]: true once the last host launched serves ROOT's token
# there, within about SECONDS (10); false at once when it has ended.
host_wait() {
    local tries token
    token=$(cat "$2/$host_token_file")
    for tries in $(seq 1 $((${3:-10} * 10))); do
        kill -0 "${host_pids[-1]}" 2>/dev/null || return 1
        if [ "$(curl -s --max-time 2 "http://127.0.0.1:$1/$host_token_file")" = "$token" ]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

host_start() {
    local name=$1 root=$2 port=$3 state=$4
    host_fetch_package "$name" || return 1
    mkdir -p "$state"
    # Readable by the unprivileged user a host may serve as.
    printf '%s-%s-%s\n' "$$" "$RANDOM$RANDOM" "$name" >"$root/$host_token_file"
    chmod 644 "$root/$host_token_file"
    # Its files in deploy/ besides the commands (configs, a routing file, a
    # short main), each filled in, under its own name, in STATE.
    local file
    for file in "$project_root/deploy/$name".*; do
        case $file in *.command | *.helper | *"*") continue ;; esac
        host_fill "$(cat "$file")" "$@" >"$state/${file##*/}"
    done
    if [ -n "$(host_user)" ]; then
        # The unprivileged user must reach the program and write the host's state.
        chmod 755 "$state" "$root"
        chown "$(host_user)" "$state"
    fi
    local helper
    helper=$(host_command_of "$name" helper)
    if [ -n "$helper" ]; then
        host_launch "$state/helper.log" "$(host_fill_command "$helper" "$@")"
    fi
    host_launch "$state/server.log" "$(host_fill_command "$(host_command_of "$name" command)" "$@")"
    if host_wait "$port" "$root" "${host_start_seconds[$name]:-10}"; then
        return 0
    fi
    host_stop
    if host_port_taken "$port"; then
        echo "$name did not start: port $port is in use by another program" >&2
    else
        echo "$name did not start on port $port:" >&2
        cat "$state"/*.log >&2 2>/dev/null
    fi
    return 1
}

# A port for a host to listen on: below the range Linux picks the local
# ports of outgoing connections from (32768 and up, by default), where a
# port nothing listens on may still be held by a client's connection, such
# as one of a burst's.
host_free_port() {
    local first=32768
    read -r first _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    [ "$first" -gt 21000 ] || first=32768
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        host_port=$((20000 + (RANDOM * 32768 + RANDOM) % (first - 20000)))
        host_port_taken "$host_port" || return 0
    done
    return 1
}

# NAME ROOT STATE: host_start on a port nothing used a moment ago (see
# host_free_port), tried again on another if the host finds it in use after
# all; sets host_port.
host_start_anywhere() {
    local log status=1 errors
    log=$(mktemp)
    for _ in 1 2 3 4 5; do
        host_free_port || continue
        if host_start "$1" "$2" "$host_port" "$3" 2>"$log"; then
            status=0
            break
        fi
        # Only a port taken in the meantime is worth another try.
        errors=$(<"$log")
        host_port_taken "$host_port" || [[ ${errors,,} == *"in use"* ]] || break
    done
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

# How many of the program's processes the started host runs now.
host_programs() {
    local group count=0
    for group in "${host_pids[@]}"; do
        count=$((count + $(pgrep -g "$group" -x Quillorand.exe | wc -l)))
    done
    echo "$count"
}

host_stop() {
    local pid tries state
    # Each step may fail for a group already gone; under set -e (serve.sh)
    # that must not end the clean-up.
    for pid in "${host_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "${host_pids[@]}"; do
        # Each is this shell's child, so wait reaps it; bound the wait and fall
        # back to SIGKILL for the whole group.
        for tries in $(seq 1 50); do
            state=$(ps -o stat= -p "$pid" 2>/dev/null | tr -d " ") || state=""
            if [ -z "$state" ] || [ "${state:0:1}" = Z ]; then
                break
            fi
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    host_pids=()
}

# A request METHOD PATH to the host on PORT, with the server tests' fixed
# client headers, written whole (status line, headers and body) to OUT;
# prints the status. A plain HTTP/1.0 client of the shell's own, for URLs up
# to and past 128 KiB, longer than curl takes, and for seeing every byte a
# host sends (curl -I would hide a body after a HEAD answer). A host that
# refuses a long request may close the connection before it has read all of
# it; the reset that follows can then discard its answer at our end, so a
# request that got no answer at all is sent again, up to five times.
host_raw_request() {
    local method=$1 port=$2 path=$3 out=$4 fd tries
    for tries in 1 2 3 4 5; do
        exec {fd}<>"/dev/tcp/127.0.0.1/$port" || return 1
        printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nUser-Agent: quillorand-host-table/1\r\nAccept: text/html\r\n\r\n' \
            "$method" "$path" "$port" >&"$fd"
        timeout 20 cat <&"$fd" >"$out" 2>/dev/null
        exec {fd}>&-
        [ -s "$out" ] && break
    done
    head -1 "$out" | awk '{ print $2 }'
}

host_raw_get() { # PORT PATH OUT
    host_raw_request GET "$@"
}

#!/usr/bin/env bash
# The documented commands refuse what they cannot do and say what they did:
# wrong arguments get the usage and status 2 before anything is built or
# run, help goes to standard output, and the summaries they print are
# computed right. Run from the tree's root, one case a run
# (tests/lib/cases.sh).
#
# usage: tests/commands/run.sh CASE
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Runs COMMAND... with a bound; sets status, and out and err to its output.
run() {
    timeout 60 "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}
# COMMAND... must be refused with status 2, its message naming TEXT.
expect_refused() { # TEXT COMMAND...
    local text=$1
    shift
    run "$@"
    if [ "$status" -ne 2 ] || [[ $err != *"$text"* ]] || [[ $err != *usage:* ]]; then
        fail "$*: status $status (not 2), standard error: ${err:0:300}"
    else
        echo "ok $*: refused, naming $text"
    fi
}

case_fuzz_arguments() {
    expect_refused "'abc'" scripts/fuzz.sh abc
    expect_refused "'abc'" scripts/fuzz.sh --smoke abc
    expect_refused "'0'" scripts/fuzz.sh 0
    expect_refused "'8k'" scripts/fuzz.sh 5 8k
    expect_refused usage: scripts/fuzz.sh 5 8192 extra
    expect_refused usage: scripts/fuzz.sh --campaign
    expect_refused "'lots'" scripts/fuzz.sh --campaign lots
    expect_refused "'-1'" scripts/fuzz.sh --campaign 1000 8192 -1
    FUZZ_SECONDS=soon expect_refused "'soon'" scripts/fuzz.sh
    [ "$failures" -eq 0 ]
}

# The coverage step builds and replays every fuzzer there is: those CMake
# defines, those scripts/fuzz.sh runs, and those the coverage build preset
# lists are one list (the preset once lacked one, and the step ended 127).
case_fuzz_targets() {
    local defined script preset
    defined=$(sed -n 's/^foreach(target \(.*_fuzzer\))$/\1/p' tests/fuzz/CMakeLists.txt | tr ' ' '\n' | sort)
    script=$(sed -n 's/^targets=(\(.*\))$/\1/p' scripts/fuzz.sh | tr ' ' '\n' | sort)
    preset=$(python3 -c 'import json, sys
presets = json.load(open("CMakePresets.json"))["buildPresets"]
print("\n".join(sorted(next(p for p in presets if p["name"] == "coverage")["targets"])))')
    [ -n "$defined" ] || fail "no fuzzers found in tests/fuzz/CMakeLists.txt"
    [ "$script" = "$defined" ] || fail "scripts/fuzz.sh runs ${script//$'\n'/ }, CMake defines ${defined//$'\n'/ }"
    [ "$preset" = "$defined" ] || fail "the coverage build preset lists ${preset//$'\n'/ }, CMake defines ${defined//$'\n'/ }"
    # shellcheck disable=SC2016 # the script's own text, unexpanded
    grep -q -F 'cmake --build --preset coverage --target "${targets[@]}"' scripts/fuzz.sh ||
        fail "scripts/fuzz.sh's coverage step does not build the targets it replays"
    expect_help scripts/fuzz.sh --help
    expect_help tests/mutants/run.sh --help
    expect_refused "no faults file $work/none.txt" tests/mutants/run.sh "$work/none.txt"
    [ "$failures" -eq 0 ] && echo "ok: every fuzzer is fuzzed and replayed for coverage"
}

# The campaign's summary from its processes' logs: the executions added up,
# the rate from the wall time, the highest coverage, the findings; and no
# file left behind (a ">" in awk's printf arguments writes one).
case_campaign_summary() {
    mkdir "$work/logs"
    printf '#2\tINITED cov: 40 ft: 90 corp: 9/1Kb\n#9000\tDONE cov: 120 ft: 400\nstat::number_of_executed_units: 12000\n' \
        >"$work/logs/fuzz-0.log"
    printf '#8000\tDONE cov: 118 ft: 420\nstat::number_of_executed_units: 8000\n' >"$work/logs/fuzz-1.log"
    (cd "$work/logs" && awk -v took=0.8 -v jobs=2 -f "$OLDPWD/scripts/lib/campaign_summary.awk" \
        fuzz-0.log fuzz-1.log) >"$work/summary"
    local expected
    expected=$(printf '%s\n' "  executions 20000, wall time 0.8 s, processes 2, 25000 executions/s" \
        "  coverage: cov 120, ft 420 (highest of any process)" "  findings: none")
    if [ "$(cat "$work/summary")" != "$expected" ]; then
        fail "the summary:"
        cat "$work/summary"
    fi
    if [ "$(find "$work/logs" -type f | wc -l)" -ne 2 ]; then
        fail "the summary left files: $(ls "$work/logs")"
    fi
    printf '==1== ERROR: AddressSanitizer: heap-buffer-overflow\nstat::number_of_executed_units: 5\n' \
        >"$work/logs/fuzz-2.log"
    local summary
    summary=$(awk -v took=0 -v jobs=1 -f scripts/lib/campaign_summary.awk "$work/logs/fuzz-2.log")
    if [[ $summary != *$'\n  executions 5, wall time 0.0 s, processes 1, 0 executions/s\n'* ]]; then
        fail "a campaign of no measurable time: $summary"
    fi
    if [[ $summary != "  finding: ==1== ERROR: AddressSanitizer"* ]]; then
        fail "a finding not shown: $summary"
    fi
    [ "$failures" -eq 0 ] && echo "ok: the campaign's summary"
}

case_serve_arguments() {
    run scripts/serve.sh --help
    if [ "$status" -ne 0 ] || [[ $out != usage:* ]] || [ -n "$err" ]; then
        fail "serve.sh --help: status $status, standard output: ${out:0:100}, standard error: ${err:0:100}"
    fi
    # Its options with their defaults, and which servers speak TLS, from the
    # hosts' data (busybox does not).
    local tls_line
    tls_line=$(grep 'speaking TLS:' <<<"$out")
    if [[ $out != *"(default 8080)"* || $out != *"(default 8443)"* || $out != *"(default lighttpd)"* ]] ||
        [[ $tls_line != *" caddy"* || $tls_line == *busybox* ]]; then
        fail "serve.sh --help does not give the defaults and the servers that speak TLS: $out"
    fi
    expect_refused "'-p'" scripts/serve.sh -p 8091
    expect_refused "--port needs a value" scripts/serve.sh --port
    expect_refused "not a port number (1 to 65535): 70000" scripts/serve.sh --tls-port 70000
    expect_refused "--port and --tls-port must differ" scripts/serve.sh --port 8443
    [ "$failures" -eq 0 ]
}

case_package_arguments() {
    expect_refused "'--deb'" scripts/package.sh --deb
    expect_refused "'sparc'" scripts/package.sh --arch amd64,sparc
    expect_refused "--arch needs a value" scripts/package.sh --arch
    expect_refused "--arch needs a value" scripts/package.sh --arch ''
    expect_refused "no architecture ''" scripts/package.sh --arch amd64,,s390x
    expect_refused "no architecture ''" scripts/package.sh --arch amd64,
    expect_refused "not --no-zip --zip-only" scripts/package.sh --no-zip --zip-only
    expect_refused "--arch chooses the .debs" scripts/package.sh --deb-only --arch arm64
    expect_help scripts/package.sh --help
    [ "$failures" -eq 0 ]
}

# --help: the usage on standard output, status 0, nothing on standard error.
expect_help() { # COMMAND...
    run "$@"
    if [ "$status" -ne 0 ] || [[ $out != *usage:* ]] || [ -n "$err" ]; then
        fail "$*: status $status, standard output: ${out:0:100}, standard error: ${err:0:200}"
    else
        echo "ok $*: its usage on standard output"
    fi
}

case_regenerate_usage() {
    run tests/golden/regenerate.sh
    if [ "$status" -ne 2 ] || [[ $err != usage:* ]]; then
        fail "regenerate.sh without arguments: status $status, standard error: ${err:0:200}"
    fi
    expect_help tests/golden/regenerate.sh --help
    expect_refused "'--bogus'" tests/golden/regenerate.sh --bogus
    [ "$failures" -eq 0 ] && echo "ok: regenerate.sh without arguments gives its usage"
}

# Every script that takes arguments checks them before it builds or runs
# anything, and answers --help.
case_script_arguments() {
    expect_help scripts/windows.sh --help
    expect_refused "'--bogus'" scripts/windows.sh --bogus
    expect_refused "not '--build-only --hosts'" scripts/windows.sh --build-only --hosts
    expect_help scripts/windows_hosts.sh --help
    expect_refused "'--bogus'" scripts/windows_hosts.sh --bogus
    expect_help scripts/test.sh --help
    expect_refused "'--bogus'" scripts/test.sh --bogus
    expect_help scripts/run.sh --help
    expect_refused "'--bogus'" scripts/run.sh --bogus
    expect_refused "one query, not 2" scripts/run.sh a=1 b=2
    expect_refused "--env needs a file" scripts/run.sh --env
    expect_help scripts/fresh_machine.sh --help
    expect_refused "the test command takes none" scripts/fresh_machine.sh --keep extra
    expect_help bench/run.sh --help
    expect_refused "'abc'" bench/run.sh abc
    expect_refused "'0'" bench/run.sh 0
    expect_refused "'x'" bench/run.sh 20 x
    expect_help bench/served.sh --help
    expect_refused "'abc'" bench/served.sh abc
    expect_refused "'0'" bench/served.sh 100 0
    expect_help bench/fuzz_speed.sh --help
    expect_refused "'abc'" bench/fuzz_speed.sh abc
    [ "$failures" -eq 0 ]
}

# The page for an environment file: a golden page's, named from where the
# caller is; the same file as a Windows server saves it (CR LF, a UTF-8
# mark, blank lines, `export`); and a missing file or a bad line named.
case_run_environment_file() {
    local page root=$PWD
    page=$(env -i PATH="$PATH" scripts/run.sh --env tests/golden/typical.env 2>"$work/err")
    if [ "$page" != "$(cat tests/golden/typical.html)" ]; then
        fail "run.sh --env tests/golden/typical.env is not the golden page: $(head -c 300 "$work/err")"
    fi
    # From another folder, a relative path is taken from there, whatever the
    # project root holds under the same name.
    mkdir "$work/elsewhere"
    cp tests/golden/typical.env "$work/elsewhere/mine.env"
    printf 'QUERY_STRING=not=this\n' >"$root/mine.env"
    page=$(cd "$work/elsewhere" && env -i PATH="$PATH" "$root/scripts/run.sh" --env mine.env 2>"$work/err")
    rm -f "$root/mine.env"
    [ "$page" = "$(cat tests/golden/typical.html)" ] ||
        fail "run.sh --env mine.env from another folder: not that folder's file: $(head -c 300 "$work/err")"
    {
        printf '\xef\xbb\xbf'
        sed -e 's/$/\r/' -e '2s/^/export /' tests/golden/typical.env
        printf '\r\n'
    } >"$work/windows.env"
    page=$(env -i PATH="$PATH" scripts/run.sh --env "$work/windows.env" 2>"$work/err")
    [ "$page" = "$(cat tests/golden/typical.html)" ] ||
        fail "the same file saved on Windows (CR LF, a UTF-8 mark, export) gives another page: $(head -c 300 "$work/err")"
    printf 'A=1\r\n\r\nno equals here\r\n' >"$work/bad.env"
    expect_refused "bad.env, line 3: not a NAME=value line: no equals here" scripts/run.sh --env "$work/bad.env"
    expect_refused "none.env: no such file" scripts/run.sh --env "$work/none.env"
    expect_refused "--env takes one file, not 2 arguments" scripts/run.sh --env tests/golden/typical.env extra
    [ "$failures" -eq 0 ] && echo "ok: run.sh --env reads a file as its caller and a Windows server mean it"
}

# A check whose host was never started says so, rather than reading as the
# host's failure; a check no host has is refused; and the hosts' data file
# refuses a field it does not know and a known failure it cannot check.
case_host_suite_refusals() {
    run python3 scripts/hostsuite check apache head "$work/nowhere"
    if [ "$status" -ne 1 ] || [[ $out != *"apache was not started for head"* ]]; then
        fail "a check without its host: status $status, ${out:0:200}"
    fi
    expect_refused "apache has no check no_such_check" python3 scripts/hostsuite check apache no_such_check "$work"
    expect_refused "no check no_such_check" python3 scripts/hostsuite run /bin/true --check no_such_check
    expect_refused "lighttpd-wine is a host of the Windows build" python3 scripts/hostsuite run /bin/true --host lighttpd-wine
    expect_refused "no host nope" python3 scripts/hostsuite run /bin/true --host nope
    expect_refused "is a Linux program: --windows serves the Windows build" \
        python3 scripts/hostsuite run /bin/true --windows
    printf 'MZ\x90\x00' >"$work/windows.exe" && chmod +x "$work/windows.exe"
    expect_refused "is a Windows program: serve it with --windows" \
        python3 scripts/hostsuite run "$work/windows.exe"
    expect_refused "cmake --preset release" python3 scripts/hostsuite run "$work/nothing-built"
    expect_help python3 scripts/hostsuite --help
    expect_refused "deploy-table [--update]" python3 scripts/hostsuite deploy-table --bogus
    expect_refused "probe-limits needs the PROGRAM" python3 scripts/hostsuite probe-limits "$work/nothing-built"
    expect_refused "no host lighttpd-wine" python3 scripts/hostsuite probe-limits /bin/true lighttpd-wine
    expect_refused "/bin/true is not a Windows program" python3 scripts/hostsuite probe-limits --windows /bin/true
    expect_refused "not a port number" python3 scripts/hostsuite url nginx 80x
    # An error in one line that says where the usage is, not the usage whole.
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "the host suite's error takes $(wc -l <"$work/err") lines, not one"
    expect_refused "--hold needs a number" python3 scripts/hostsuite probe-timeouts /bin/true --hold soon
    expect_refused "not a Windows server: nginx (servers: lighttpd civetweb go)" \
        python3 scripts/hostsuite name --windows nginx
    # A selection that runs no check is no pass.
    run python3 scripts/hostsuite run /bin/true --host lighttpd --check non_ascii
    if [ "$status" -ne 2 ] || [[ $out != *"no check selected"* ]]; then
        fail "a run of no check: status $status, ${out:0:200}"
    fi
    # The table is rewritten only from captures of every host.
    mkdir "$work/captures" && touch "$work/captures/nginx.get"
    cp docs/hosts.md "$work/hosts.md.before"
    run python3 scripts/hostsuite table "$work/captures" --update
    if [ "$status" -ne 1 ] || [[ $out != *"has no captures of lighttpd"* ]] ||
        ! cmp -s docs/hosts.md "$work/hosts.md.before"; then
        fail "table --update from one host's captures: status $status, ${out:0:200}"
    fi
    local case expected
    while IFS='|' read -r case expected; do
        printf '[suite]\nchecks = ["head"]\nwindows_checks = []\n[hosts.a]\n%b\n' "$case" >"$work/hosts.toml"
        run python3 -c 'import sys; sys.path.insert(0, "scripts/hostsuite"); import data; data.load(sys.argv[1])' \
            "$work/hosts.toml"
        if [ "$status" -eq 0 ] || [[ $err != *"$expected"* ]]; then
            fail "hosts.toml with $case: status $status, ${err: -200}"
        fi
    done <<'CASES'
colour = "red"|host a has an unknown field colour
longest = "8 KiB"|host a's longest is not a int
[hosts.a.known.head]\nwhat = "answers 405"|host a's known failure of head has no symptom
[hosts.a.known.burst]\nwhat = "x"\nsymptom = "y"|host a names a known failure of no check: burst
[hosts.a.known.head]\nwhat = "x"\nsymptom = "y"\nsometime = true|unknown fields ['sometime']
protocols = ["h4"]|host a names an unknown protocol h4
[hosts.a.known."https/head"]\nwhat = "x"\nsymptom = "y"|host a names a known failure of no check: https/head
CASES
    [ "$failures" -eq 0 ] && echo "ok: the host suite refuses a check without its host and data it cannot use"
}

# Apache started by a user other than root gets no empty argument in place
# of the define only root needs; a port held by a client's connection is
# taken, though nothing listens there.
case_host_commands() {
    local words
    words=$(cd scripts/hostsuite && python3 -c '
import os, template
os.geteuid = lambda: 1000
print(template.Filler("apache", "/r", 8080, "/s").command(template.command_file("apache", "command")))')
    if [[ $words == *"''"* ]] || [[ $words == *RUN_AS_ROOT* ]]; then
        fail "apache's command for a user other than root: $words"
    fi
    words=$(cd scripts/hostsuite && python3 -c '
import os, template
os.geteuid = lambda: 0
print(template.Filler("apache", "/r", 8080, "/s").command(template.command_file("apache", "command")))')
    [[ $words == *"'-DRUN_AS_ROOT'"* ]] || fail "apache's command as root: $words"
    if ! python3 - <<'PY'
import socket, subprocess, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
client = socket.socket()
client.connect(server.getsockname())
accepted, _ = server.accept()
port = str(client.getsockname()[1])
server.close()
taken = subprocess.run([sys.executable, "scripts/hostsuite", "port-taken", port]).returncode == 0
sys.exit(0 if taken else 1)
PY
    then
        fail "a port held by an outgoing connection was taken for free"
    fi
    [ "$failures" -eq 0 ] && echo "ok: apache's command as either user, and a port a client holds"
}

# The benchmark's verdicts: a figure past its target by no more than the
# run's noise is inconclusive; the noise is how far the program strays from
# itself, over the run and over either half of it.
case_bench_verdict() {
    # shellcheck source=bench/verdict.sh
    source bench/verdict.sh
    local figure target noise expected got
    while read -r figure target noise expected; do
        got=$(verdict_of "$figure" "$target" "$noise")
        [ "$got" = "$expected" ] || fail "verdict_of $figure $target $noise: $got, not $expected"
    done <<'CASES'
1.04 1.05 0.000 ok
1.05 1.05 0.000 ok
1.06 1.05 0.000 missed
1.06 1.05 0.010 inconclusive
1.06 1.05 0.009 missed
1.112 1.05 0.080 inconclusive
2.236 1.5 0.5 missed
-nan 1.07 0.005 unmeasured
nan 1.07 0.005 unmeasured
inf 1.5 0.010 unmeasured
1.02 1.04 -nan unmeasured
CASES
    # Columns: the program, its copy. The halves disagree: the first half
    # runs the program 4% slower than its copy, the second 2% faster.
    printf '%s\n' "104 100" "104 100" "104 100" "98 100" "98 100" "98 100" >"$work/rounds"
    got=$(noise_of "$work/rounds" 1 2)
    [ "$got" = 0.040 ] || fail "noise_of: $got, not 0.040"
    printf '%s\n' "100 100" "101 100" "99 100" >"$work/steady"
    got=$(noise_of "$work/steady" 1 2)
    [ "$got" = 0.010 ] || fail "noise_of a steady run: $got, not 0.010"
    [ "$failures" -eq 0 ] && echo "ok: the benchmark's verdicts and noise"
}

run_case "$case_name"

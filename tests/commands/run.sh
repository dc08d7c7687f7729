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
    expect_refused "'-p'" scripts/serve.sh -p 8091
    expect_refused "--port needs a value" scripts/serve.sh --port
    [ "$failures" -eq 0 ]
}

case_package_arguments() {
    expect_refused "'--deb'" scripts/package.sh --deb
    expect_refused "'sparc'" scripts/package.sh --arch amd64,sparc
    expect_refused "--arch needs a value" scripts/package.sh --arch
    [ "$failures" -eq 0 ]
}

case_regenerate_usage() {
    run tests/golden/regenerate.sh
    if [ "$status" -ne 2 ] || [[ $err != usage:* ]]; then
        fail "regenerate.sh without arguments: status $status, standard error: ${err:0:200}"
    fi
    [ "$failures" -eq 0 ] && echo "ok: regenerate.sh without arguments gives its usage"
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
CASES
    [ "$failures" -eq 0 ] && echo "ok: the host suite refuses a check without its host and data it cannot use"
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

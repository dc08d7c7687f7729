# shellcheck shell=bash
# The benchmarks' arguments and verdicts, sourced by bench/run.sh and
# bench/served.sh. A figure is judged with
# the noise of the run that measured it: the same binary timed against
# itself in that run, interleaved round by round, should give a ratio of 1,
# and how far it strays is how far any figure of the run can be trusted.

# ratio_summary FILE A B: the per-round ratios of column A to column B of
# FILE: their median, lowest and highest.
ratio_summary() {
    awk -v a="$2" -v b="$3" '{ print $a / $b }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# noise_of FILE A B: columns A and B time the same binary. The noise is the
# largest distance from 1 of the median ratio over all rounds, over the
# first half and over the second: a run whose two halves disagree by 3%
# cannot tell a figure 2% past its target from one that met it.
noise_of() {
    awk -v a="$2" -v b="$3" '{ r[NR] = $a / $b }
        function median(from, to,    n, i, j, t, v) {
            n = 0
            for (i = from; i <= to; ++i) v[++n] = r[i]
            for (i = 2; i <= n; ++i)
                for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return v[int((n + 1) / 2)]
        }
        function away(m) { return m > 1 ? m - 1 : 1 - m }
        END {
            half = int(NR / 2)
            noise = away(median(1, NR))
            if (half >= 1) {
                if (away(median(1, half)) > noise) noise = away(median(1, half))
                if (away(median(half + 1, NR)) > noise) noise = away(median(half + 1, NR))
            }
            printf "%.3f\n", noise
        }' "$1"
}

# verdict_of FIGURE TARGET NOISE: "ok" when FIGURE is within TARGET,
# "missed" when it is past TARGET by more than NOISE, "inconclusive" when it
# is past TARGET by no more than the noise, and "unmeasured" when any of the
# three is not a plain number (a run that timed nothing gives inf or nan,
# which awk would compare as if they were figures).
verdict_of() {
    local value
    for value in "$1" "$2" "$3"; do
        if ! [[ $value =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
            echo unmeasured
            return
        fi
    done
    # Figures have three decimals: a millionth is below their precision.
    awk -v f="$1" -v t="$2" -v n="$3" 'BEGIN {
        if (f <= t + 1e-6) print "ok"
        else if (f - t > n + 1e-6) print "missed"
        else print "inconclusive"
    }'
}

# bench_arguments SCRIPT MAX_ARGUMENTS ARGUMENTS...: --help prints the usage
# (the caller's usage function) and ends 0; more than MAX_ARGUMENTS, or one
# that is not a whole number from 1, prints it on standard error and ends 2.
bench_arguments() {
    local script=$1 most=$2 argument
    shift 2
    case "${1:-}" in
    -h | --help)
        usage
        exit 0
        ;;
    esac
    if [ $# -gt "$most" ]; then
        usage >&2
        exit 2
    fi
    for argument in "$@"; do
        if ! [[ $argument =~ ^[1-9][0-9]{0,6}$ ]]; then
            echo "$script: a count must be a whole number from 1, not '$argument'" >&2
            usage >&2
            exit 2
        fi
    done
}

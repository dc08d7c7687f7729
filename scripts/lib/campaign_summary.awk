# The summary of one fuzz campaign (scripts/fuzz.sh --campaign) from its
# processes' libFuzzer logs: executions, wall time and rate, the highest
# coverage any process reached, and every finding.
#
# usage: awk -v took=SECONDS -v jobs=PROCESSES -f campaign_summary.awk LOG...
/stat::number_of_executed_units/ { runs += $2 }
/(INITED|DONE|REDUCE|NEW|pulse)[[:space:]]+cov:/ {
    for (i = 1; i <= NF; ++i) {
        if ($i == "cov:" && $(i + 1) > cov) cov = $(i + 1)
        if ($i == "ft:" && $(i + 1) > ft) ft = $(i + 1)
    }
}
/ERROR: |page check failed|SUMMARY: / { print "  finding: " $0; found = 1 }
END {
    # In parentheses: a bare ">" in printf's arguments would be taken for
    # output to a file.
    rate = (took > 0 ? runs / took : 0)
    printf "  executions %d, wall time %.1f s, processes %d, %.0f executions/s\n",
        runs, took, jobs, rate
    printf "  coverage: cov %d, ft %d (highest of any process)\n", cov, ft
    if (!found) print "  findings: none"
}

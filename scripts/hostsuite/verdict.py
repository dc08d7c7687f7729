"""A check's verdict, from what it found and from what the program did.

The host's answers alone cannot tell a host's failure from the program's:
a 500 may be either's. So every run of the program the check's requests
started is judged too (scripts/hostsuite/ledger.py): a run that did not end
with status 0, by no signal, fails the check, whatever the host answered
and whatever known failure the host has, unless the check itself brought
that end about (a client that left mid-page) or the host's known failure,
seen in this check, names that end of the program as its own doing
(`program` in deploy/hosts.toml: a regular expression over "ended 1",
"killed by signal 9", "still running")."""

import subprocess

PASSED, FAILED, SKIPPED = "passed", "failed", "skipped"


def excused(run, excuses):
    """Why the check itself brought about RUN's end, or None."""
    for reason_of in excuses:
        reason = reason_of(run)
        if reason:
            return reason
    return None


def judge(known, failures, program_faults, known_seen, runs, excuses=()):
    """(outcome, lines): FAILURES are the check's faults that no known
    failure's symptom matched, PROGRAM_FAULTS the program's own (a page it
    wrote short), KNOWN_SEEN whether the host's KNOWN failure of this check
    showed; RUNS the program's runs."""
    lines = list(failures) + list(program_faults)
    notes = []
    failed_runs = []
    for run in runs:
        if run.did_its_part:
            continue
        reason = excused(run, excuses)
        if reason:
            continue
        if known and known_seen and known.program and known.program.search(run.describe()):
            notes.append(f"the program {run.describe()}, as the known failure has it: {run}")
            continue
        failed_runs.append(run)
    if known and known_seen and known.not_run and runs:
        lines.append(f"the known failure has the host refuse before it starts the program, yet the program ran "
                     f"{len(runs)} times: {runs[0]}")
    if failed_runs:
        shown = "; ".join(str(run) for run in failed_runs[:3])
        lines.append(f"the program itself failed in {len(failed_runs)} of its {len(runs)} runs, whatever the "
                     f"host answered: {shown}{'; ...' if len(failed_runs) > 3 else ''}")
    if not lines and known and not known.sometimes and not known_seen:
        lines.append(f"fixed: the known failure was not seen ({known.what}); take it out of deploy/hosts.toml")
    if not lines and known and known.sometimes and not known_seen:
        notes.append(f"not seen this run: the known failure that comes now and then ({known.what}"
                     f"{f', measured at {known.rate}' if known.rate else ''})")
    if known and known.version and installed_version(known.version.split()[0]) not in (None, known.version.split()[-1]):
        notes.append(f"look at the known failure again: it was recorded with {known.version}, and "
                     f"{installed_version(known.version.split()[0])} is installed")
    return (FAILED if lines else PASSED), lines + notes


_installed = {}


def installed_version(package):
    """The Debian version of PACKAGE installed here, or None."""
    if package not in _installed:
        try:
            answer = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                                    text=True, timeout=30)
            _installed[package] = answer.stdout.strip() if answer.returncode == 0 else None
        except (OSError, subprocess.TimeoutExpired):
            _installed[package] = None
    return _installed[package]

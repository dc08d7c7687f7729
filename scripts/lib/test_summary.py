#!/usr/bin/env python3
"""The test command's summary, from CTest's JUnit files (one per preset).

Prints each skipped test with its reason, each failed one, then one line a
preset and the whole run's line, "N passed, N failed, N skipped". A test
CTest did not run for another reason (a fixture that failed) counts as
failed: only a test that said it cannot run here is a skip.

usage: test_summary.py PRESET=JUNIT_FILE...
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIP_MESSAGES = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE")


def reason_of(output: str) -> str:
    """The reason a skipped test gave: a script's "SKIP:" line, or the line
    after GoogleTest's "Skipped"."""
    lines = output.splitlines()
    for line in lines:
        if line.startswith("SKIP: "):
            return line[len("SKIP: "):]
    for index, line in enumerate(lines):
        if re.search(r": Skipped$", line) and index + 1 < len(lines):
            return lines[index + 1].strip()
    return "(no reason given)"


def outcome_of(case) -> tuple:
    """(outcome, detail) of one JUnit test case."""
    output = case.findtext("system-out") or ""
    skipped = case.find("skipped")
    if case.find("failure") is not None or case.get("status", "") == "fail":
        return "failed", ""
    if skipped is not None or case.get("status", "") == "notrun":
        message = skipped.get("message", "") if skipped is not None else ""
        if message.startswith(SKIP_MESSAGES):
            return "skipped", reason_of(output)
        return "failed", "not run: " + (message or "a test it needs failed")
    return "passed", ""


def outcomes(path: str, with_output: bool = False):
    """(name, outcome, detail) for each test of one JUnit file, and with
    WITH_OUTPUT what the test printed too."""
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        outcome, detail = outcome_of(case)
        if with_output:
            yield name, outcome, detail, case.findtext("system-out") or ""
        else:
            yield name, outcome, detail


def main(arguments) -> int:
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    lines = []
    for argument in arguments:
        preset, _, path = argument.partition("=")
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        try:
            results = list(outcomes(path))
        except (OSError, ElementTree.ParseError) as error:
            print(f"FAILED {preset}: no results ({error})")
            totals["failed"] += 1
            continue
        for name, outcome, detail in results:
            counts[outcome] += 1
            if outcome == "skipped":
                print(f"skipped {preset}: {name}: {detail}")
            elif outcome == "failed":
                print(f"FAILED {preset}: {name}{': ' + detail if detail else ''}")
        for key in totals:
            totals[key] += counts[key]
        lines.append(f"{preset}: {counts['passed']} passed, {counts['failed']} failed, "
                     f"{counts['skipped']} skipped")
    print("\n".join(lines))
    print(f"{totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped")
    return 1 if totals["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

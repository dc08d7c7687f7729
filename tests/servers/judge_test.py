"""The host suite's judge, without live hosts: each case runs a stub check
against a stub host through runner.run_check, with the program's runs
written into the ledger as the wrapper in front of it writes them, and
holds the verdict to what it must be.

usage: python3 tests/servers/judge_test.py"""

import pathlib
import re
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "hostsuite"))

import checks  # noqa: E402
import data  # noqa: E402
import load  # noqa: E402
import runner  # noqa: E402


class StubHost:
    """A host that answers its token, or is gone."""

    def __init__(self, gone=False):
        self.port, self.gone = 1, gone

    def running(self):
        return not self.gone

    def answers_token(self, seconds):
        return not self.gone

    def programs(self):
        """Its program's processes: a run that has not ended runs on."""
        return 1


class StubSuite:
    leftover_seconds = 0.2


def known(symptom, sometimes=False, program=None, not_run=False, what="the host's own failure"):
    return data.Known(what, re.compile(symptom), sometimes, "1 in 10" if sometimes else "", "stub 1.0",
                      re.compile(program) if program else None, not_run)


# How a run of the program ended: the ledger's lines for it.
def ran(ctx, status=0, signal=0, written=100, query="x=1", ended=True, pid=1):
    with open(ctx.ledger.path, "a") as ledger:
        ledger.write(f"start\tw{pid}\t{query}\n")
        if ended:
            ledger.write(f"end\tw{pid}\t{status}\t{signal}\t{written}\t0\t3\t{query}\n")


class Judge(unittest.TestCase):
    def judged(self, check, known_failure=None, gone=False):
        """The verdict of CHECK (a function of the context) under a host
        with KNOWN_FAILURE of it: (outcome, lines)."""
        with tempfile.TemporaryDirectory() as state:
            state = pathlib.Path(state)
            (state / "capture").mkdir()
            (state / "host").mkdir()
            checks.CHECKS["stub"] = check
            host = data.Host("stub", {}, {"stub": known_failure} if known_failure else {})
            settings = {"program": "/bin/true", "windows": False, "captures": str(state)}
            try:
                return runner.run_check(StubSuite(), host, "stub", state, StubHost(gone), settings)
            finally:
                del checks.CHECKS["stub"]

    def assertVerdict(self, verdict, outcome, text):
        got, lines = verdict
        self.assertEqual(got, outcome, lines)
        if text:
            self.assertTrue(any(text in line for line in lines), f"no line with {text!r}: {lines}")

    def test_cases(self):
        passed, failed = runner.PASSED, runner.FAILED
        cases = [
            ("the symptom matches", lambda ctx: (ran(ctx), ctx.fail("status 500")), known("status 500"),
             passed, "known: the host's own failure"),
            ("another failure than the symptom", lambda ctx: ctx.fail("status 502"), known("status 500"),
             failed, "not the known failure's symptom"),
            ("a known failure not seen: fixed", lambda ctx: ran(ctx), known("status 500"), failed, "fixed:"),
            ("one that comes now and then, not seen", lambda ctx: ran(ctx), known("status 500", sometimes=True),
             passed, "not seen this run"),
            ("the check breaks", lambda ctx: 1 / 0, None, failed, "the check broke: ZeroDivisionError"),
            ("the program fails under the host's known failure",
             lambda ctx: (ran(ctx, status=1), ctx.fail("status 500")), known("status 500"), failed,
             "the program itself failed in 1 of its 1 runs"),
            ("the program killed, the host answering well", lambda ctx: ran(ctx, signal=9), None, failed,
             "killed by signal 9"),
            ("the known failure ends the program, as it says",
             lambda ctx: (ran(ctx, status=1), ctx.fail("status 500")), known("status 500", program="^ended 1$"),
             passed, "as the known failure has it"),
            ("the host said to refuse before starting it, yet it ran",
             lambda ctx: (ran(ctx), ctx.fail("status 405")), known("status 405", not_run=True), failed,
             "yet the program ran"),
            ("a run the check's own client left", lambda ctx: (ctx.excuse(
                lambda run: "left" if load.LEAVES in run.query else None), ran(ctx, status=1, query="leave=1")),
             None, passed, ""),
            ("a run that never ends", lambda ctx: ran(ctx, ended=False), None, failed, "still running"),
            ("the program's own fault, whatever the host's failure",
             lambda ctx: (ran(ctx), ctx.fail("status 500"), ctx.program_fault("wrote no page")),
             known("status 500"), failed, "wrote no page"),
        ]
        for name, check, known_failure, outcome, text in cases:
            with self.subTest(name):
                self.assertVerdict(self.judged(check, known_failure), outcome, text)

    def test_a_host_gone(self):
        self.assertVerdict(self.judged(lambda ctx: None, gone=True), runner.FAILED, "is gone")

    def test_a_selection_of_no_check_fails(self):
        import cli
        self.assertEqual(cli.main(["run", "/bin/true", "--host", "lighttpd", "--check", "non_ascii"]), 2)


if __name__ == "__main__":
    unittest.main()

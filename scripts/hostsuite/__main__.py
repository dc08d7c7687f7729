"""python3 scripts/hostsuite COMMAND ...: see cli.py, or run it without
arguments. (The code is in modules beside this one, whose compiled form
Python keeps: each check is a process of its own.)"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import cli  # noqa: E402

sys.exit(cli.main(sys.argv[1:]))

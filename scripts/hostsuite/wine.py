"""Wine's settings, from scripts/lib/wine.sh, their one home (the CMake
toolchain file and the shell scripts read them there too)."""

import functools
import subprocess

from data import PROJECT


@functools.cache
def _read():
    script = 'source scripts/lib/wine.sh && printf "%s\\n" "$wine_prefix" "$wine_loader" "${wine_settings[@]}"'
    lines = subprocess.run(["bash", "-c", script], cwd=PROJECT, check=True, capture_output=True,
                           text=True).stdout.splitlines()
    return lines[0], lines[1], [tuple(line.split("=", 1)) for line in lines[2:]]


def prefix():
    return _read()[0]


def loader():
    return _read()[1]


def settings():
    """The settings every Windows program runs with: (NAME, value) pairs."""
    return _read()[2]

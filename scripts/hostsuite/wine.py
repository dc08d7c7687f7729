"""Wine's prefix, loader and settings, from scripts/lib/wine.conf, which
the shell scripts and the CMake toolchain file read too."""

import functools
import os

from data import PROJECT

CONF = PROJECT / "scripts" / "lib" / "wine.conf"


@functools.cache
def _read():
    values = {"prefix": "", "loader": "", "setting": []}
    for line in CONF.read_text().splitlines():
        if line.startswith("#") or "=" not in line:
            continue
        key, value = line.split("=", 1)
        if key == "setting":
            values["setting"].append(tuple(value.split("=", 1)))
        elif key in values:
            values[key] = value
    return str(PROJECT / values["prefix"]), values["loader"], values["setting"]


def prefix():
    return _read()[0]


def loader():
    return _read()[1]


def settings():
    """The settings every Windows program runs with: (NAME, value) pairs."""
    return _read()[2]


def export():
    """This process's environment, and so its children's, set for Wine: the
    prefix (unless one is set already) and the settings."""
    os.environ.setdefault("WINEPREFIX", prefix())
    os.environ.update(dict(settings()))

"""A host's files: deploy/NAME.* (configs, a short main), each filled in into
the host's state folder, and its processes: deploy/NAME.helper, if there is
one, then deploy/NAME.command, the server that answers on the port. Each
command file's last line that is not a comment is the command; its words
are split at spaces, without globbing, before the placeholders are filled
in, so a path with spaces stays one word.

Placeholders: @ROOT@ @PORT@ @STATE@ @ADDRESS@, @USER@ (the unprivileged
user a host started as root serves as; not run as root, a command's option
naming it and a config's lines naming it are dropped), @AS_USER@ (setpriv
as that user, for a server with no such option; nothing when not run as
root), @APACHE_DEFINES@ (-DRUN_AS_ROOT as root, else nothing), @FETCHED@
(its unpacked package), and the Wine ones: @WINE@,
@WINE_LOADER@, @WINEPREFIX@, @WINE_SETTINGS@, @WINE_ENVIRONMENT@,
@WINDOWS_HOSTS@."""

import os
import re
import shutil

from data import PROJECT
import wine

USER = "www-data"


def user():
    """The unprivileged user, or None when not run as root."""
    return USER if os.geteuid() == 0 else None


def fetched(name):
    return PROJECT / "build" / "hosts" / name


def command_file(name, kind):
    """The command in deploy/NAME.KIND, or None."""
    path = PROJECT / "deploy" / f"{name}.{kind}"
    if not path.is_file():
        return None
    lines = [line for line in path.read_text().splitlines() if not line.startswith("#")]
    return lines[-1] if lines else None


class Filler:
    def __init__(self, name, root, port, state, wine_override=None, secure=None):
        settings = wine.settings()
        prefix = os.environ.get("WINEPREFIX", f"{state}/wineprefix")
        self.values = {
            "ROOT": str(root), "PORT": str(port), "STATE": str(state), "ADDRESS": "127.0.0.1",
            "MODULES": "/usr/lib/apache2/modules", "WINE": wine_override or wine.loader(),
            "WINEPREFIX": prefix,
            "WINE_SETTINGS": ", ".join(f'"{key}" => "{value}"' for key, value in settings),
            "WINE_LOADER": wine.loader(), "WINDOWS_HOSTS": str(PROJECT / "build" / "windows-hosts"),
            "FETCHED": str(fetched(name)), **(secure or {}),
        }
        # Placeholders that stand for several words of a command.
        self.words = {
            "WINE_ENVIRONMENT": [f"WINEPREFIX={prefix}"] + [f"{key}={value}" for key, value in settings],
            "AS_USER": ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--init-groups", "--"] if user() else [],
            # None at all when not root: an empty word is an argument too.
            "APACHE_DEFINES": ["-DRUN_AS_ROOT"] if user() else [],
        }
        for placeholder, words in self.words.items():
            self.values[placeholder] = " ".join(words)
        if user():
            self.values["USER"] = USER

    def _fill(self, text):
        return re.sub(r"@([A-Z_]+)@", lambda match: self.values.get(match[1], match[0]), text)

    def config(self, text):
        if not user():
            text = re.sub(r" -+[A-Za-z_-]*[ =]@USER@", "", text)
            text = "".join(line for line in text.splitlines(keepends=True) if "@USER@" not in line)
        return self._fill(text)

    def command(self, line):
        words = line.split()
        if not user():
            kept = []
            for word in words:
                if "@USER@" not in word:
                    kept.append(word)
                elif word == "@USER@" and kept and re.fullmatch(r"-+[A-Za-z_-]*", kept[-1]):
                    kept.pop()  # the option before it goes too
            words = kept
        filled = []
        for word in words:
            whole = re.fullmatch(r"@([A-Z_]+)@", word)
            if whole and whole[1] in self.words:
                filled.extend(self.words[whole[1]])
            else:
                filled.append(self._fill(word))
        return filled


def write_configs(name, filler, state):
    """Every file of the host's in deploy/ but its commands, filled in under
    its own name in STATE."""
    for path in sorted((PROJECT / "deploy").glob(f"{name}.*")):
        if path.suffix in (".command", ".helper") or not path.is_file():
            continue
        text = path.read_text()
        target = state / path.name
        target.write_text(filler.config(text))
        if "@KEYSTORE_PASSWORD@" in text:
            # A secret: for the host's own user alone.
            target.chmod(0o600)
            if user():
                shutil.chown(target, USER, USER)

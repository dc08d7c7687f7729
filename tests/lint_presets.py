"""What repeats CMakePresets.json outside it is held to it:
- debian/rules, which stands alone as a source package, configures with the
  released program's options, the hidden `released` preset's;
- the README and docs/testing.md name the test command's presets, the
  workflow presets, as many as there are."""

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
NUMBERS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]


def main():
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    failures = []
    released = next(preset for preset in presets["configurePresets"] if preset["name"] == "released")
    rules = (ROOT / "debian" / "rules").read_text().replace("\\\n", " ")
    configure = re.search(r"dh_auto_configure -- (.*)", rules)
    options = set(configure[1].split()) if configure else set()
    for name, value in released["cacheVariables"].items():
        if f"-D{name}={value}" not in options:
            failures.append(f"debian/rules does not configure with -D{name}={value}, as the released preset does")
    workflows = [preset["name"] for preset in presets["workflowPresets"]]
    count = NUMBERS[len(workflows)] if len(workflows) < len(NUMBERS) else str(len(workflows))
    for document in ("README.md", "docs/testing.md"):
        text = " ".join((ROOT / document).read_text().split())
        paragraph = re.search(r"`scripts/test\.sh`[^.]*? (\w+) CMake presets.*?\.(?: [A-Z]|$)", text)
        if not paragraph:
            failures.append(f"{document} does not say how many CMake presets scripts/test.sh runs")
            continue
        if paragraph[1] != count:
            failures.append(f"{document} says scripts/test.sh runs {paragraph[1]} presets, not {count}")
        for name in workflows:
            if f"`{name}`" not in paragraph[0]:
                failures.append(f"{document} does not name the test command's preset `{name}`")
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print(f"ok: debian/rules has the released options, and the documents the {len(workflows)} presets")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The publishing command stands in examples/publish.sh, which the README
and CI run, and in xpplot(1)'s example of it, which the manual page cannot
take from the file: the commands of the two must be the same.

    python3 publishing.py SOURCE_DIR
"""

from __future__ import annotations

import re
import sys
from pathlib import Path


def script_commands(path: Path) -> list[str]:
    """The commands of the script: its lines but comments and set."""
    lines = path.read_text(encoding="utf-8").splitlines()
    return [line for line in lines if line and not line.startswith("#") and not line.startswith("set ")]


def manual_commands(path: Path) -> list[str]:
    """The commands of the manual's example that copies the example fits,
    after the copy: each '$ ' line with its continuations joined."""
    text = path.read_text(encoding="utf-8")
    match = re.search(r"\.Bd -literal[^\n]*\n\$ cp -r /usr/share/doc/xprates/examples fits && cd fits\n(.*?)\n\.Ed",
                      text, re.S)
    if match is None:
        sys.exit(f"{path}: no example that copies the example fits found")
    joined = re.sub(r" *\\e\n *", " ", match.group(1))
    return [line.removeprefix("$ ") for line in joined.splitlines()]


def main() -> int:
    root = Path(sys.argv[1])
    script = script_commands(root / "examples" / "publish.sh")
    manual = manual_commands(root / "man" / "xpplot.1")
    if script != manual:
        print(f"examples/publish.sh runs\n  " + "\n  ".join(script) +
              "\nman/xpplot.1's example runs\n  " + "\n  ".join(manual))
        return 1
    print("xpplot(1)'s publishing example runs what examples/publish.sh runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())

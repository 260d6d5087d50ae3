"""Shared by the xpplot tests: paths, the example report and edited copies
of it, and running the command as a process."""

from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent
sys.path.insert(0, str(PACKAGE_ROOT))

XPPLOT = PACKAGE_ROOT / "bin" / "xpplot"
EXAMPLE_PATH = PACKAGE_ROOT.parent / "examples" / "expected-output.txt"
EXAMPLE = EXAMPLE_PATH.read_text(encoding="ascii")
EXAMPLE_LINES = EXAMPLE.splitlines(keepends=True)

# What xprates writes on standard error when a fit-result file is missing.
FAILURE_REPORT = (
    "open: No such file or directory\n"
    "apparent state: unit 93 named dafit3.dat\n"
    "last format: list io\n"
    "lately reading sequential formatted external IO\n"
)
# The lines xprates writes on standard output before it reads the fits.
HEADER_LINES = 13


def replace_line(text: str, old: str, new: str) -> str:
    """`text` with its one line `old` (without line end) replaced by `new`."""
    lines = text.split("\n")
    assert lines.count(old) == 1, f"not exactly one line {old!r}"
    lines[lines.index(old)] = new
    return "\n".join(lines)


def first_lines(count: int) -> str:
    return "".join(EXAMPLE_LINES[:count])


def line_number(text: str) -> int:
    """The number of the one line of the example that reads `text`."""
    numbers = [i + 1 for i, line in enumerate(EXAMPLE_LINES) if line.rstrip("\n") == text]
    assert len(numbers) == 1, f"not exactly one line {text!r}"
    return numbers[0]


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str


def non_finite(text: str) -> str:
    """`text` with infinities and NaNs in the rates and frags of bin 6, as
    xprates prints them after a zero reference count."""
    text = replace_line(text, " 0.0921 0.0051 0.0087", "    inf   -inf    nan")
    return replace_line(text, " 1.842 0.101 0.173", "   inf  -nan   inf")


def run_xpplot(*args: str | os.PathLike[str], stdin: str = "", env: dict[str, str] | None = None,
               redirect: str | None = None) -> Run:
    """The command with this interpreter, as a new process; `redirect`, a
    shell redirection such as '>&-', is applied to it first."""
    command = [sys.executable, str(XPPLOT), *map(str, args)]
    if redirect is not None:
        command = ["sh", "-c", f'exec "$0" "$@" {redirect}', *command]
    done = subprocess.run(command, input=stdin, capture_output=True, text=True, env=env, timeout=120,
                          errors="surrogateescape")
    return Run(done.returncode, done.stdout, done.stderr)


def main_needing(*modules: str, packages: str) -> None:
    """Runs the test file's tests, or exits with 77 (ctest: skipped) when one
    of `modules` cannot be imported, naming the Debian `packages` to install."""
    import importlib
    import unittest

    for name in modules:
        try:
            importlib.import_module(name)
        except ImportError as e:
            print(f"SKIP: {name} cannot be imported by {sys.executable} ({e}); install it with: apt-get install {packages}")
            sys.exit(77)
    unittest.main(module="__main__")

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
# systab's output, and the metadata file of the example set.
SYSTAB_PATH = PACKAGE_ROOT.parent / "tests" / "golden" / "systab.out"
SYSTAB = SYSTAB_PATH.read_text(encoding="ascii")
META_PATH = PACKAGE_ROOT.parent / "examples" / "hepdata-meta.yaml"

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


def with_lines(text: str, lines: dict[int, str]) -> str:
    """`text` with the lines numbered (from 1) as in `lines` replaced."""
    numbered = text.split("\n")
    for number, line in lines.items():
        numbered[number - 1] = line
    return "\n".join(numbered)


# Reports xprates printed for the example set with one file edited, by the
# lines that differ from the example's.
# A negative reference count, -207512, in mcfit7.dat: the rates and the
# fragmentation function of bin 8 are negative, and so are their errors.
NEGATIVE = with_lines(EXAMPLE, {
    20: "  1.00373  0.98897  1.00569  0.99602 -1.00754  0.98803",
    21: "  0.99098  1.01669  0.98199  1.03182 -0.95612  0.95089",
    25: "  0.32559  0.16493  0.09460  0.09631 -0.06911  0.02412",
    26: "  0.32146  0.16955  0.09237  0.09977 -0.06559  0.02321",
    30: "  0.63644  1.18047",
    31: "  0.64078  1.19687",
    35: "  6.51183  3.29861  1.89205  0.96309 -0.34556  0.04823",
    36: "  6.42911  3.39107  1.84747  0.99770 -0.32793  0.04642",
    42: "  0.32199  0.16362  0.09434  0.09612 -0.06948  0.02438",
    43: "  0.31790  0.16821  0.09212  0.09957 -0.06593  0.02346",
    47: "  0.63096  1.16926",
    48: "  0.63531  1.18558",
    52: "  6.43970  3.27243  1.88677  0.96117 -0.34740  0.04875",
    53: "  6.35790  3.36416  1.84231  0.99571 -0.32967  0.04692",
    56: "  1.00373  0.98897  1.00569  0.99602 -1.00754  0.98803",
    57: "  0.99098  1.01669  0.98199  1.03182 -0.95612  0.95089",
    66: " -.0659 -.0027 -.0042",
    73: " -.330 -.014 -.021",
})
# A data yield of 0 in dafit6.dat: bin 7 and its errors are zeros.
ZERO_BIN = with_lines(EXAMPLE, {
    21: "  0.99098  1.01669  0.98199  0.00000  0.95612  0.95089",
    26: "  0.32146  0.16955  0.09237  0.00000  0.06559  0.02321",
    31: "  0.67218  1.22827",
    36: "  6.42911  3.39107  1.84747  0.00000  0.32793  0.04642",
    43: "  0.31790  0.16821  0.09212  0.00000  0.06593  0.02346",
    48: "  0.66761  1.21788",
    53: "  6.35790  3.36416  1.84231  0.00000  0.32967  0.04692",
    57: "  0.99098  1.01669  0.98199  0.00000  0.95612  0.95089",
    65: " 0.0000 0.0000 0.0000",
    72: " 0.000 0.000 0.000",
})
# A data yield of 3000 in dafit8.dat: the errors of bin 9's fragmentation
# function round to zeros, those of its rate do not.
ZERO_ERRORS = with_lines(EXAMPLE, {
    21: "  0.99098  1.01669  0.98199  1.03182  0.95612  0.04063",
    26: "  0.32146  0.16955  0.09237  0.09977  0.06559  0.00099",
    31: "  0.74973  1.30582",
    36: "  6.42911  3.39107  1.84747  0.99770  0.32793  0.00198",
    43: "  0.31790  0.16821  0.09212  0.09957  0.06593  0.00100",
    48: "  0.74473  1.29499",
    53: "  6.35790  3.36416  1.84231  0.99571  0.32967  0.00200",
    57: "  0.99098  1.01669  0.98199  1.03182  0.95612  0.04063",
    67: " 0.0010 0.0001 0.0001",
    74: " 0.002 0.000 0.000",
})


# The lines (from 1) of the example's last cross-section and ratio rows, and
# of its first 'rates' and 'frags' lines.
_MCR, _DAR, _MCR_OVER_GER, _DAR_OVER_GER, _RATES, _FRAGS = 52, 53, 56, 57, 62, 69


def _scaled(line: str, index: int, factor: float, decimals: int, width: int, every: bool = False) -> str:
    """`line` with its field `index` (from 0), or all its fields if `every`,
    times `factor`, printed as xprates prints them: a blank, then the value
    right-aligned in `width` columns with `decimals` decimals."""
    tokens = line.split()
    for i in range(len(tokens)) if every else (index,):
        tokens[i] = f"{float(tokens[i]) * factor:.{decimals}f}"
    return "".join(" " + t.rjust(width) for t in tokens)


def shifted(text: str, bin_number: int, factor: float, mc: bool = False) -> str:
    """`text` with the corrected data (or, if `mc`, the MC) of analysis bin
    `bin_number` times `factor`, in every line that prints it: its
    cross-section and its ratio to the generator, and for the data its
    rate and fragmentation function with their errors."""
    lines = text.split("\n")
    k = bin_number - 4
    if mc:
        lines[_MCR - 1] = _scaled(lines[_MCR - 1], k, factor, 5, 8)
        lines[_MCR_OVER_GER - 1] = _scaled(lines[_MCR_OVER_GER - 1], k, factor, 5, 8)
    else:
        lines[_DAR - 1] = _scaled(lines[_DAR - 1], k, factor, 5, 8)
        lines[_DAR_OVER_GER - 1] = _scaled(lines[_DAR_OVER_GER - 1], k, factor, 5, 8)
        lines[_RATES + k - 1] = _scaled(lines[_RATES + k - 1], 0, factor, 4, 6, every=True)
        lines[_FRAGS + k - 1] = _scaled(lines[_FRAGS + k - 1], 0, factor, 3, 5, every=True)
    return "\n".join(lines)


def variations(count: int) -> list[tuple[str, str]]:
    """The example as the nominal and `count` - 1 variations, labelled, each
    shifting one bin by 1%: the data of bins 4 to 9 up, then down, then the
    MC, in turn."""
    reports = [("nominal", EXAMPLE)]
    for j in range(1, count):
        b, turn = 4 + (j - 1) % 6, (j - 1) // 6 % 3
        factor = 0.99 if turn == 1 else 1.01
        reports.append((f"{'MC' if turn == 2 else 'data'} bin {b} {factor - 1:+.0%}", shifted(EXAMPLE, b, factor, turn == 2)))
    return reports


def run_xpplot(*args: str | os.PathLike[str], stdin: str = "", env: dict[str, str] | None = None,
               redirect: str | None = None, cwd: os.PathLike[str] | None = None) -> Run:
    """The command with this interpreter, as a new process in `cwd`;
    `redirect`, a shell redirection such as '>&-', is applied to it first."""
    command = [sys.executable, str(XPPLOT), *map(str, args)]
    if redirect is not None:
        command = ["sh", "-c", f'exec "$0" "$@" {redirect}', *command]
    done = subprocess.run(command, input=stdin, capture_output=True, text=True, env=env, timeout=120,
                          errors="surrogateescape", cwd=cwd)
    return Run(done.returncode, done.stdout, done.stderr)


def run_main(*args: str | os.PathLike[str], stdin: str | bytes | Path = b"", cwd: os.PathLike[str] | None = None) -> Run:
    """The command run in this process by cli.main: its standard input
    `stdin` (text, or the file of that path), its standard output
    (descriptor 1) and error captured."""
    import contextlib
    import io
    import tempfile

    from xpplot import cli

    data = stdin.encode("utf-8", "surrogateescape") if isinstance(stdin, str) else stdin
    err = io.StringIO()
    with (open(stdin, "rb") if isinstance(stdin, Path) else tempfile.TemporaryFile()) as given, \
            tempfile.TemporaryFile() as out, contextlib.ExitStack() as stack:
        if not isinstance(stdin, Path):
            given.write(data)  # type: ignore[arg-type]
            given.seek(0)
        saved = {fd: os.dup(fd) for fd in (0, 1)}
        for fd, fd_file in saved.items():
            stack.callback(os.close, fd_file)
            stack.callback(os.dup2, fd_file, fd)
        os.dup2(given.fileno(), 0)
        sys.stdout.flush()
        os.dup2(out.fileno(), 1)
        stack.enter_context(contextlib.redirect_stderr(err))
        if cwd is not None:
            stack.enter_context(contextlib.chdir(cwd))
        try:
            status = cli.main([os.fspath(a) for a in args])
        finally:
            sys.stdout.flush()
        stack.close()
        out.seek(0)
        printed = out.read().decode("utf-8", "surrogateescape")
    return Run(status, printed, err.getvalue())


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

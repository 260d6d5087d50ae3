"""The xpplot command: read the reports, then write the figure and the table.

Every report is read before anything is written, and each output is written
to a temporary file beside its target and renamed over it only once complete,
so a bad input or a failure leaves no output and no half-written file.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import sys
import tempfile
from pathlib import Path
from typing import BinaryIO, Callable, Sequence, TextIO

from . import version
from .report import Report, ReportError, default_label, read_report
from .table import HEADER, write_csv

# Exit statuses.
OK = 0
CANNOT_WRITE = 1  # also: matplotlib missing
BAD_INPUT = 2  # and bad arguments, as argparse does

FORMATS = (".png", ".svg", ".pdf")

DESCRIPTION = """\
Draw the corrected fragmentation function of one or more xprates reports
(xprates' standard output saved to a file) and write their numbers as CSV.

Several reports are overlaid in one figure, each labelled by its --label (in
order) or else by its file name without extension ('stdin' for '-'). The top
panel shows the corrected fragmentation function with its statistical and
total (stat. and syst. in quadrature) errors and the bias-corrected generator
and MC cross-sections; the bottom panel MC and data over generator.
"""

EPILOG = f"""\
The table has a header line, then one row per report and analysis bin (4 to
9) with the columns
  {",".join(HEADER)}
each number as the report prints it; a field of asterisks (a value too wide
for its column) gives an empty cell, a warning, and no point in the figure.

exit status: 0 done; 1 an output could not be written or matplotlib is
missing; 2 bad arguments or a bad report (nothing written).
"""


def _arguments() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="xpplot", description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("reports", nargs="+", metavar="REPORT", help="a complete xprates report, or '-' for standard input")
    parser.add_argument(
        "-o", dest="figure", metavar="FIGURE", default="fragmentation.png",
        help="the figure, in the format of its extension: .png, .svg or .pdf (default: %(default)s)",
    )
    parser.add_argument("--csv", metavar="TABLE", help="also write the numbers as CSV to TABLE ('-': standard output)")
    parser.add_argument("--label", action="append", default=[], metavar="NAME", help="the label of the next report (repeatable)")
    parser.add_argument("--version", action="version", version=f"%(prog)s {version()}")
    return parser


class _Output:
    """An output written in full to a temporary file beside its target, then
    renamed over the target by commit(); discard() removes what is left."""

    def __init__(self, target: str, write: Callable[[BinaryIO], None]) -> None:
        self.target = target
        fd, self.temporary = tempfile.mkstemp(
            dir=os.path.dirname(target) or ".", prefix=f".{os.path.basename(target)}.", suffix=".tmp"
        )
        try:
            with os.fdopen(fd, "wb") as out:
                write(out)
            # mkstemp makes the file private; give it the mode a new file gets.
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(self.temporary, 0o666 & ~umask)
        except BaseException:
            self.discard()
            raise

    def commit(self) -> None:
        os.replace(self.temporary, self.target)

    def discard(self) -> None:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.temporary)


def main(argv: Sequence[str] | None = None, stdout: TextIO | None = None, stderr: TextIO | None = None) -> int:
    stdout = stdout or sys.stdout
    stderr = stderr or sys.stderr
    parser = _arguments()
    args = parser.parse_args(argv)

    suffix = Path(args.figure).suffix.lower()
    if suffix not in FORMATS:
        parser.error(f"-o {args.figure}: the figure's extension must be one of {', '.join(FORMATS)}")
    if len(args.label) > len(args.reports):
        parser.error(f"more labels ({len(args.label)}) than reports ({len(args.reports)})")
    if args.reports.count("-") > 1:
        parser.error("standard input ('-') can be read only once")

    reports: list[tuple[str, Report]] = []
    for index, path in enumerate(args.reports):
        try:
            report = read_report(path)
        except ReportError as e:
            print(f"xpplot: error: {e}", file=stderr)
            return BAD_INPUT
        label = args.label[index] if index < len(args.label) else default_label(path)
        reports.append((label, report))
    for _, report in reports:
        for b, column in report.overflows():
            print(
                f"xpplot: {report.source}:{b[column].line}: warning: bin {b.number}, column {column}: a field of"
                " asterisks (value too wide for its column); left out of the figure, empty in the table",
                file=stderr,
            )

    try:
        from .figure import render
    except ImportError as e:
        print(
            f"xpplot: error: cannot draw the figure: {e} for {sys.executable};"
            " install matplotlib (Debian: apt-get install python3-matplotlib)",
            file=stderr,
        )
        return CANNOT_WRITE

    table = io.StringIO()
    if args.csv is not None:
        write_csv(table, reports)

    outputs: list[_Output] = []
    target = args.figure
    try:
        outputs.append(_Output(target, lambda out: render(reports, out, suffix[1:])))
        if args.csv not in (None, "-"):
            target = args.csv
            outputs.append(_Output(target, lambda out: out.write(table.getvalue().encode("utf-8"))))
        for output in outputs:
            target = output.target
            output.commit()
    except OSError as e:
        print(f"xpplot: error: cannot write {target}: {e.strerror or e}", file=stderr)
        return CANNOT_WRITE
    finally:
        for output in outputs:
            output.discard()
    if args.csv == "-":
        stdout.write(table.getvalue())
    return OK

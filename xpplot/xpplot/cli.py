"""The xpplot command: read the reports, then write the figure, the table
and the HEPData record.

Every report is read before anything is written, and every output of the run
is made ready before any is put in place (see outputs.py), so a bad input or
a failure leaves no output and no half-written file.
"""

from __future__ import annotations

import argparse
import io
import os
import stat
import sys
from pathlib import Path
from typing import Sequence

from . import version
from .outputs import Output, OutputError, identity, write_all
from .report import Report, ReportError, default_label, read_report
from .table import HEADER, write_csv

# Exit statuses.
OK = 0
CANNOT_WRITE = 1  # also: the record exists, matplotlib or yaml missing
BAD_INPUT = 2  # and bad arguments, as argparse does

FORMATS = (".png", ".svg", ".pdf")

DESCRIPTION = """\
Draw the corrected fragmentation function of one or more xprates reports
(xprates' standard output saved to a file) and write their numbers as CSV.

Several reports are overlaid in one figure, each labelled by its --label (in
order) or else by its file name without extension ('stdin' for '-'). The top
panel shows the corrected fragmentation function with its statistical and
total (stat. and syst. in quadrature) errors and the bias-corrected generator
and MC cross-sections; the bottom panel MC and data over generator, the data
with their relative errors.

With --hepdata, also a HEPData submission (format 1.1) of the reports: the
fragmentation function and the rates with their errors, one dependent
variable per report with its label as the qualifier 'report'.
"""

EPILOG = f"""\
The table has a header line, then one row per report and analysis bin (4 to
9) with the columns
  {",".join(HEADER)}
each number as the report prints it; a field of asterisks (a value too wide
for its column) gives an empty cell, an infinity or a NaN (inf, -inf, nan,
-nan) is written as printed; either gives a warning, no point in the figure
and '-' in the record.

Outputs are written all or nothing: each file through its symbolic links, to
a temporary file beside it, put in place when every output is ready; a
character device or FIFO is written straight.

exit status: 0 done; 1 an output could not be written, the record exists,
or matplotlib (python3-matplotlib) or, for --hepdata, yaml (python3-yaml) is
missing; 2 bad arguments, a bad report, or an output that is an input or
another output (nothing written).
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
    parser.add_argument(
        "--hepdata", metavar="OUT",
        help="also write a HEPData submission: OUT is a new folder, or a new archive if it ends in .zip, .tar.gz or .tgz",
    )
    parser.add_argument("--label", action="append", default=[], metavar="NAME", help="the label of the next report (repeatable)")
    parser.add_argument("--version", action="version", version=f"%(prog)s {version()}")
    return parser


def _say(message: str) -> None:
    """A line on standard error, if there is one to write to."""
    if sys.stderr is not None:
        try:
            print(f"xpplot: {message}", file=sys.stderr, flush=True)
        except (OSError, ValueError):
            pass


def _in_record(column: str) -> str:
    return ", '-' in the record" if column.startswith(("rate", "frag")) else ""


def _labels(parser: argparse.ArgumentParser, args: argparse.Namespace) -> list[str]:
    """The label of each report; refused (exit 2) unless it is UTF-8 text,
    which the figure, the table and the record all need."""
    labels = []
    for index, path in enumerate(args.reports):
        given = index < len(args.label)
        label = args.label[index] if given else default_label(path)
        try:
            label.encode("utf-8")
        except UnicodeEncodeError:
            shown = os.fsencode(label).decode("utf-8", "backslashreplace")
            parser.error(f"--label '{shown}': not UTF-8 text" if given else
                         f"the label of {os.fsencode(path).decode('utf-8', 'backslashreplace')} (its file name)"
                         " is not UTF-8 text: give it one with --label")
        labels.append(label)
    return labels


def _same_files(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """Refuse (exit 2) an output that is one of the reports or another output.
    Streams (standard output, devices, FIFOs) are left out: a terminal can
    be both where a report is typed and where the table goes."""
    outputs = [("-o", args.figure), ("--csv", args.csv), ("--hepdata", args.hepdata)]
    named = [(option, name) for option, name in outputs if name is not None and not Output(name).stream]
    inputs: dict[tuple[int, int] | str, str] = {}
    for path in args.reports:
        if path == "-":
            try:
                info = os.fstat(0)
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode):
                inputs[(info.st_dev, info.st_ino)] = "standard input"
        elif os.path.exists(path):
            inputs[identity(path)] = f"the report {path}"
    seen: dict[tuple[int, int] | str, str] = {}
    for option, name in named:
        key = identity(name)
        if key in inputs:
            parser.error(f"{option} {name} is {inputs[key]}: an output cannot be an input")
        if key in seen:
            parser.error(f"{seen[key]} and {option} {name} are one file")
        seen[key] = f"{option} {name}"


def main(argv: Sequence[str] | None = None) -> int:
    parser = _arguments()
    args = parser.parse_args(argv)

    suffix = Path(args.figure).suffix.lower()
    if suffix not in FORMATS:
        parser.error(f"-o {args.figure}: the figure's extension must be one of {', '.join(FORMATS)}")
    if len(args.label) > len(args.reports):
        parser.error(f"more labels ({len(args.label)}) than reports ({len(args.reports)})")
    if args.reports.count("-") > 1:
        parser.error("standard input ('-') can be read only once")
    if args.hepdata is not None and args.hepdata in ("", "-"):
        parser.error(f"--hepdata '{args.hepdata}': name a new folder or archive")
    _same_files(parser, args)
    labels = _labels(parser, args)

    reports: list[tuple[str, Report]] = []
    for label, path in zip(labels, args.reports):
        try:
            reports.append((label, read_report(path)))
        except ReportError as e:
            _say(f"error: {e}")
            return BAD_INPUT
    for _, report in reports:
        for b, column in report.overflows():
            _say(f"{report.source}:{b[column].line}: warning: bin {b.number}, column {column}: a field of asterisks"
                 f" (value too wide for its column); left out of the figure, empty in the table{_in_record(column)}")
        for b, column in report.non_finite():
            _say(f"{report.source}:{b[column].line}: warning: bin {b.number}, column {column}: {b[column].text}"
                 f" (not a finite number); left out of the figure, as printed in the table{_in_record(column)}")

    if args.hepdata is not None and os.path.lexists(args.hepdata):
        _say(f"error: --hepdata {args.hepdata} exists: name a new folder or archive (it is left as it is)")
        return CANNOT_WRITE

    try:
        from .figure import check_label, render
    except ImportError as e:
        _say(f"error: cannot draw the figure: {e} for {sys.executable};"
             " install matplotlib (Debian: apt-get install python3-matplotlib)")
        return CANNOT_WRITE
    for label, _ in reports:
        if (reason := check_label(label)) is not None:
            parser.error(f"the label '{label}': matplotlib cannot draw it as mathematics: {reason}")

    figure = io.BytesIO()
    render(reports, figure, suffix[1:])
    outputs = [Output(args.figure, figure.getvalue())]
    if args.csv is not None:
        table = io.StringIO()
        write_csv(table, reports)
        outputs.append(Output(args.csv, table.getvalue().encode("utf-8")))
    if args.hepdata is not None:
        try:
            from . import hepdata
        except ImportError as e:
            _say(f"error: cannot write the record: {e} for {sys.executable};"
                 " install PyYAML (Debian: apt-get install python3-yaml)")
            return CANNOT_WRITE
        files = hepdata.record(reports)
        data = hepdata.archive(args.hepdata, files) if hepdata.is_archive(args.hepdata) else b""
        outputs.append(Output(args.hepdata, data, record=True, files=files))

    try:
        write_all(outputs)
    except OutputError as e:
        _say(f"error: {e}")
        return CANNOT_WRITE
    return OK

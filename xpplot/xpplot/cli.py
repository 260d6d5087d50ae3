"""The xpplot command: read the reports, then write the figure, the table
and the HEPData record.

Every report is read before anything is written, and every output of the run
is made ready before any is put in place (see outputs.py), so a bad input or
a failure leaves no output and no half-written file.  matplotlib is imported
only when the figure is drawn, and yaml only when the record is written.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import logging
import os
import stat
import sys
import traceback
import warnings
from pathlib import Path
from typing import Iterator, Sequence

from . import version
from .outputs import Output, OutputError, identity, write_all
from .plan import FIGURE, GENERATOR, NOMINAL, RATIOS, RECORD, TABLE, Plan, find_nominal, make_plan
from .report import Report, ReportError, default_label, read_report
from .systab import Systab, SystabError, read_systab
from .table import HEADER, SYSTAB_HEADER, write_csv
from .text import WIDTH, shown

# Exit statuses.
OK = 0
CANNOT_WRITE = 1  # also: the record exists, matplotlib or yaml missing
BAD_INPUT = 2  # and bad arguments, as argparse does
INTERNAL = 70  # a fault of xpplot's own (EX_SOFTWARE)

FORMATS = (".png", ".svg", ".pdf")
DEFAULT_FIGURE = "fragmentation.png"

DESCRIPTION = """\
Draw the corrected fragmentation function of one or more xprates reports
(xprates' standard output saved to a file) and write their numbers as CSV.

The figure is drawn when -o is given, or when neither --csv nor --hepdata
is: 'xpplot R' writes fragmentation.png, 'xpplot --csv T R' writes the
table T alone, 'xpplot --hepdata OUT R' the record alone, and neither needs
matplotlib.

The top panel shows the corrected fragmentation function 1/sigma dsigma/dx_p
with its statistical and total (stat. and syst. in quadrature) errors and the
bias-corrected generator and MC cross-sections; the bottom panel, for one
report, MC and data over generator, the data with their relative errors.

Several reports are a nominal (the first, or the one --nominal names) and its
variations, each labelled by its --label (in order) or else by its file name
without extension ('stdin' for '-'). The nominal is drawn in black and in
front, the variations beside it in each bin; a generator or MC step the same
as the nominal's is drawn once. The bottom panel shows each variation over
the nominal (data over the nominal's data, from the cross-section row, which
has the most digits; MC over the nominal's MC where they differ), with the
nominal's statistical and total relative errors as bands around 1, in a range
that fits the shifts; --ratio generator shows each over its generator.

With --hepdata, a HEPData submission (format 1.1) of the reports: the
fragmentation function and the rates with their errors, one dependent
variable per report with its label as the qualifier 'report'; with -o, the
figure as a PNG and its thumbnail, linked from the fragmentation function's
table; with --systab, systab's table of systematic errors as a third table;
with --meta, the record's comment and ids and each table's location,
keywords, qualifiers and licence (see the manual page for the file's keys).
"""

EPILOG = f"""\
The table has a header line, then one row per report and analysis bin (4 to
9) with the columns
  {",".join(HEADER)}
each number as the report prints it; with --systab, each row also has the
bin's numbers of systab's table,
  {",".join(SYSTAB_HEADER)}
(systab's overall errors, which belong to no bin, are in the record only).
A field of asterisks (a value too wide for its column) gives an empty cell,
an infinity or a NaN (inf, -inf, nan, -nan) is written as printed; either
is left out of the figure, gives '-' for a value of the record and is left
out of its point as an error.  A value of the top panel that is zero or
negative is left out of it, and a ratio to a nominal of zero.  A point of
the record whose errors are all zero is given none.  Each field left out of
an output gets one warning line that says of which and why.  An error bar
has the size of the error, and so has an error in the record.

Outputs are written all or nothing: each file through its symbolic links (a
loop of them is refused), to a temporary file beside it, put in place when
every output is ready; a character device or FIFO is written straight.  The
record is put in place only if its name is still free.

Outputs that replace files keep the files they replace until every output
is in place, and put them back if one fails.

exit status: 0 done; 1 an output could not be written, the record exists,
or matplotlib (python3-matplotlib) for the figure or yaml (python3-yaml) for
the record is missing; 2 bad arguments, a bad report, metadata file or
systab output, a label matplotlib cannot draw, or an output that is an input
or another output (nothing written); 70 a fault of xpplot itself, shown with
its traceback.
"""


def _arguments() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="xpplot", description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("reports", nargs="+", metavar="REPORT", help="a complete xprates report, or '-' for standard input")
    parser.add_argument(
        "-o", dest="figure", metavar="FIGURE",
        help="the figure, in the format of its extension: .png, .svg or .pdf"
             f" (default: {DEFAULT_FIGURE} if neither --csv nor --hepdata is given)",
    )
    parser.add_argument("--csv", metavar="TABLE", help="write the numbers as CSV to TABLE ('-': standard output)")
    parser.add_argument(
        "--hepdata", metavar="OUT",
        help="write a HEPData submission: OUT is a new folder, or a new archive if it ends in .zip, .tar.gz or .tgz",
    )
    parser.add_argument(
        "--meta", metavar="FILE",
        help="the record's metadata (comment, ids, each table's location, keywords, qualifiers, licence), YAML",
    )
    parser.add_argument(
        "--systab", metavar="FILE",
        help="a saved systab output: its table goes into the record as a third table, and into the CSV rows",
    )
    parser.add_argument("--label", action="append", default=[], metavar="NAME", help="the label of the next report (repeatable)")
    parser.add_argument(
        "--nominal", metavar="REPORT",
        help="the nominal among several reports: its label, or else its number from 1 (default: the first)",
    )
    parser.add_argument(
        "--ratio", choices=RATIOS,
        help=f"what the bottom panel divides by: '{NOMINAL}', each report over the nominal (the default for several"
             f" reports), or '{GENERATOR}', each over its generator (the default for one)",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {version()}")
    return parser


def _say(message: str) -> None:
    """A line on standard error, if there is one to write to."""
    if sys.stderr is not None:
        try:
            print(f"xpplot: {message}", file=sys.stderr, flush=True)
        except (OSError, ValueError):
            pass


def _one_line(text: str) -> str:
    """A message of matplotlib's as one line: its lines joined."""
    return shown(" ".join(line.strip() for line in text.splitlines() if line.strip()))


class _Notes(logging.Handler):
    """matplotlib's log messages of warnings and worse, as xpplot warnings."""

    def emit(self, record: logging.LogRecord) -> None:
        with contextlib.suppress(Exception):
            _say(f"warning: matplotlib: {_one_line(record.getMessage())}")


@contextlib.contextmanager
def _matplotlib_notes() -> Iterator[None]:
    """matplotlib's warnings and log messages told as one 'xpplot: warning:'
    line each, not by Python's warnings with their source lines."""
    logger = logging.getLogger("matplotlib")
    handler = _Notes(logging.WARNING)
    logger.addHandler(handler)
    propagate, logger.propagate = logger.propagate, False
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            # Hidden by Python as well: nothing the user can act on.
            warnings.simplefilter("ignore", DeprecationWarning)
            warnings.simplefilter("ignore", PendingDeprecationWarning)
            yield
    finally:
        logger.removeHandler(handler)
        logger.propagate = propagate
    for message in dict.fromkeys(_one_line(str(w.message)) for w in caught):
        _say(f"warning: matplotlib: {message}")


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
            parser.error(f"--label '{shown(label)}': not UTF-8 text" if given else
                         f"the label of {shown(path)} (its file name)"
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
    for option, path in (("--meta", args.meta), ("--systab", args.systab)):
        if path is not None and os.path.exists(path):
            inputs[identity(path)] = f"the input of {option}"
    seen: dict[tuple[int, int] | str, str] = {}
    for option, name in named:
        key = identity(name)
        if key in inputs:
            parser.error(f"{option} {name} is {inputs[key]}: an output cannot be an input")
        if key in seen:
            parser.error(f"{seen[key]} and {option} {name} are one file")
        seen[key] = f"{option} {name}"


def _figure(parser: argparse.ArgumentParser, plan: Plan, suffix: str) -> bytes | int:
    """The figure's bytes, or the exit status where it cannot be drawn."""
    with _matplotlib_notes():
        try:
            from .figure import DrawingError, check_label, render
        except ImportError as e:
            _say(f"error: cannot draw the figure: {e} for {sys.executable};"
                 " install matplotlib (Debian: apt-get install python3-matplotlib)")
            return CANNOT_WRITE
        for label in plan.labels:
            if (reason := check_label(label, suffix)) is not None:
                parser.error(f"the label '{shown(label, WIDTH)}': {reason}")
        figure = io.BytesIO()
        try:
            notes = render(plan, figure, suffix)
        except DrawingError as e:
            labels = ", ".join(f"'{shown(label, WIDTH)}'" for label in plan.labels)
            _say(f"error: matplotlib cannot draw the figure with the labels {labels}: {_one_line(str(e))}")
            return BAD_INPUT
    for note in notes:
        _say(f"warning: matplotlib: {_one_line(note)}")
    return figure.getvalue()


def _record_images(plan: Plan, figure: bytes, fmt: str) -> tuple[bytes, bytes] | int:
    """The figure for the record, drawn from the same plan: a PNG (the
    figure itself if it is one) and its thumbnail, or the exit status where
    the labels keep them from being drawn.  matplotlib's warnings were told
    when the figure was drawn."""
    from .figure import DPI, THUMBNAIL_DPI, DrawingError, render

    drawn = []
    with _matplotlib_notes():
        for dpi in ([] if fmt == "png" else [DPI]) + [THUMBNAIL_DPI]:
            out = io.BytesIO()
            try:
                render(plan, out, "png", dpi)
            except DrawingError as e:
                labels = ", ".join(f"'{shown(label, WIDTH)}'" for label in plan.labels)
                _say(f"error: matplotlib cannot draw the figure's PNG for the record with the labels {labels}:"
                     f" {_one_line(str(e))}")
                return BAD_INPUT
            drawn.append(out.getvalue())
    return (figure, drawn[0]) if fmt == "png" else (drawn[0], drawn[1])


def main(argv: Sequence[str] | None = None) -> int:
    """The command; a fault of its own is told with its traceback, and
    exit status INTERNAL."""
    try:
        return _main(argv)
    except Exception:
        with contextlib.suppress(Exception):
            traceback.print_exc()
        _say("internal error: a fault of xpplot, not of its input; the traceback above shows where")
        return INTERNAL


def _main(argv: Sequence[str] | None) -> int:
    parser = _arguments()
    args = parser.parse_args(argv)

    # The figure is drawn when asked for, or when nothing else is.
    if args.figure is None and args.csv is None and args.hepdata is None:
        args.figure = DEFAULT_FIGURE
    suffix = Path(args.figure).suffix.lower() if args.figure is not None else ""
    if args.figure is not None and suffix not in FORMATS:
        parser.error(f"-o {args.figure}: the figure's extension must be one of {', '.join(FORMATS)}")
    if len(args.label) > len(args.reports):
        parser.error(f"more labels ({len(args.label)}) than reports ({len(args.reports)})")
    if args.reports.count("-") > 1:
        parser.error("standard input ('-') can be read only once")
    if args.hepdata is not None and args.hepdata in ("", "-"):
        parser.error(f"--hepdata '{args.hepdata}': name a new folder or archive")
    if args.meta is not None and args.hepdata is None:
        parser.error("--meta: the metadata is the record's; give --hepdata too")
    if args.systab is not None and args.hepdata is None and args.csv is None:
        parser.error("--systab: its table goes into the record or the CSV; give --hepdata or --csv too")
    _same_files(parser, args)
    labels = _labels(parser, args)
    try:
        nominal = find_nominal(args.nominal, labels)
    except ValueError as e:
        parser.error(str(e))

    reports: list[tuple[str, Report]] = []
    for label, path in zip(labels, args.reports):
        try:
            reports.append((label, read_report(path)))
        except ReportError as e:
            _say(f"error: {e}")
            return BAD_INPUT

    systab: Systab | None = None
    if args.systab is not None:
        try:
            systab = read_systab(args.systab)
        except SystabError as e:
            _say(f"error: {e}")
            return BAD_INPUT
    meta = None
    if args.meta is not None:
        try:
            from .meta import SYSTAB_KEY, TABLE_KEYS, MetaError, read_meta
        except ImportError as e:
            _say(f"error: cannot read the metadata: {e} for {sys.executable};"
                 " install PyYAML (Debian: apt-get install python3-yaml)")
            return CANNOT_WRITE
        try:
            meta = read_meta(args.meta, [k for k in TABLE_KEYS if k != SYSTAB_KEY or systab is not None])
        except MetaError as e:
            _say(f"error: {e}")
            return BAD_INPUT

    if args.hepdata is not None and os.path.lexists(args.hepdata):
        _say(f"error: --hepdata {args.hepdata} exists: name a new folder or archive (it is left as it is)")
        return CANNOT_WRITE

    asked = [o for o, name in ((FIGURE, args.figure), (TABLE, args.csv), (RECORD, args.hepdata)) if name is not None]
    plan = make_plan(reports, asked, nominal, args.ratio)
    outputs = []
    if args.figure is not None:
        figure = _figure(parser, plan, suffix[1:])
        if isinstance(figure, int):
            return figure
        outputs.append(Output(args.figure, figure))
    if args.csv is not None:
        table = io.StringIO()
        write_csv(table, plan, systab)
        outputs.append(Output(args.csv, table.getvalue().encode("utf-8")))
    if args.hepdata is not None:
        try:
            from . import hepdata
        except ImportError as e:
            _say(f"error: cannot write the record: {e} for {sys.executable};"
                 " install PyYAML (Debian: apt-get install python3-yaml)")
            return CANNOT_WRITE
        images: tuple[bytes, bytes] | None = None
        if args.figure is not None:
            drawn = _record_images(plan, figure, suffix[1:])
            if isinstance(drawn, int):
                return drawn
            images = drawn
        image, thumbnail = images or (None, None)
        files = hepdata.record(reports, plan, meta=meta, systab=systab, image=image, thumbnail=thumbnail)
        data = hepdata.archive(args.hepdata, files) if hepdata.is_archive(args.hepdata) else b""
        outputs.append(Output(args.hepdata, data, record=True, files=files))

    for note in plan.notes:
        _say(str(note))
    try:
        write_all(outputs)
    except OutputError as e:
        _say(f"error: {e}")
        return CANNOT_WRITE
    return OK

"""The command xpplot: read the reports, then write the figure, the table
and the HEPData record.

Every report is read before anything is written, and every output of the run
is made ready before any is put in place (see outputs.py), so a bad input, a
failure or a signal leaves no output and no half-written file.  The outputs
are one list, OUTPUTS: each entry an option, its default and its writer.
matplotlib is imported only when the figure is drawn, and yaml only when the
record is written or the metadata read.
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
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Iterator, NoReturn, Sequence

from . import outputs, signals, version
from .failure import BAD_INPUT, CANNOT_WRITE, INTERNAL, OK, Failure, InputError
from .outputs import Output, identity
from .plan import FIGURE, GENERATOR, NOMINAL, RATIOS, RECORD, TABLE, Plan, find_nominal, make_plan
from .prediction import DEFAULT_PATH, read_prediction
from .report import Report, default_label, read_report
from .systab import Systab, read_systab
from .table import CSV_HEADER, SYSTAB_HEADER, write_csv
from .text import WIDTH, shown

__all__ = ["main", "OUTPUTS", "OK", "CANNOT_WRITE", "BAD_INPUT", "INTERNAL"]

FORMATS = (".png", ".svg", ".pdf")
DEFAULT_FIGURE = "fragmentation.png"
# The forms of the record: a folder, or an archive by its name's ending;
# names of archives xpplot cannot write, refused.
ARCHIVES = (".zip", ".tar.gz", ".tgz")
OTHER_ARCHIVES = (".tar", ".tar.bz2", ".tbz", ".tbz2", ".tar.xz", ".txz", ".tar.zst", ".tzst", ".tar.lz",
                  ".tar.lzma", ".7z", ".rar", ".gz", ".bz2", ".xz", ".zst")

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
  {",".join(CSV_HEADER)}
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
every output is ready; a character device or FIFO is written straight.
What an output replaces is kept until every output is in place, and put
back if one fails.  A record's archive is replaced as a file is; a record's
folder only if it holds nothing but a record of xpplot's (any other folder is
refused and left as it is).  SIGINT, SIGTERM or SIGHUP leave every output
as it was, with exit status 128 plus the signal's number.

exit status: 0 done; 1 an output could not be written, or matplotlib
(python3-matplotlib) for the figure or yaml (python3-yaml) for the record is
missing; 2 bad arguments, a bad report, metadata file, systab output or
prediction, a label matplotlib cannot draw, an archive form xpplot cannot
write, a --hepdata folder that holds other than a record of xpplot's, or an
output that is an input or another output (nothing written); 128+n stopped
by signal n (every output as it was); 70 a fault of xpplot itself, shown
with its traceback.  The manual page, xpplot(1), tells every rule.
"""


def _missing(what: str, e: ImportError, package: str, debian: str) -> Failure:
    """The failure of a run that needs a package the interpreter lacks."""
    return Failure(f"cannot {what}: {e} for {sys.executable}; install {package} (Debian: apt-get install {debian})")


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






class _Parser(argparse.ArgumentParser):
    """argparse's parser, its errors raised as the run's one failure, with
    the usage line, and its exits (--help, --version) as an exit status."""

    def error(self, message: str) -> NoReturn:
        raise _ArgumentError(message, self.format_usage())

    def exit(self, status: int = 0, message: str | None = None) -> NoReturn:
        if message:
            self._print_message(message, sys.stderr)
        raise _Exit(status)


class _ArgumentError(InputError):
    def __init__(self, message: str, usage: str) -> None:
        super().__init__(message)
        self.usage = usage


class _Exit(Exception):
    def __init__(self, status: int) -> None:
        super().__init__(status)
        self.status = status


@dataclass
class _Run:
    """What the writers of the outputs need: the arguments, the plan, and
    what one writer made that another uses (the figure's bytes)."""

    args: argparse.Namespace
    reports: list[tuple[str, Report]]
    plan: Plan
    systab: Systab | None
    meta: object | None
    suffix: str
    made: dict[str, bytes] = field(default_factory=dict)


@dataclass(frozen=True)
class OutputKind:
    """One output of the command: its name in the plan, its option, the
    attribute argparse gives it, the option's metavar and help; its writer,
    which gives the Output or raises Failure; the check of the name it is
    given, which raises InputError for one it cannot write (None: any name);
    whether it may go to a stream (standard output, a device, a FIFO); and
    the inputs of the run that it uses beside the reports (--meta,
    --systab)."""

    name: str
    option: str
    dest: str
    metavar: str
    help: str
    write: Callable[[_Run], Output]
    check: Callable[[str], None] | None
    to_stream: bool
    uses: tuple[str, ...] = ()


def _write_figure(run: _Run) -> Output:
    data = _figure(run.plan, run.suffix[1:])
    run.made[FIGURE] = data
    return Output(run.args.figure, data)


def _write_table(run: _Run) -> Output:
    table = io.StringIO()
    write_csv(table, run.plan, run.systab)
    return Output(run.args.csv, table.getvalue().encode("utf-8"))


def _write_record(run: _Run) -> Output:
    try:
        from . import hepdata
    except ImportError as e:
        raise _missing("write the record", e, "PyYAML", "python3-yaml") from None
    image = thumbnail = None
    if FIGURE in run.made:
        image, thumbnail = _record_images(run.plan, run.made[FIGURE], run.suffix[1:])
    files = hepdata.record(run.reports, run.plan, meta=run.meta, systab=run.systab,  # type: ignore[arg-type]
                           image=image, thumbnail=thumbnail)
    out = run.args.hepdata
    if out.lower().endswith(ARCHIVES):
        return Output(out, hepdata.archive(out.lower(), files))
    return Output(out, files=files)


def _check_figure_name(out: str) -> None:
    if Path(out).suffix.lower() not in FORMATS:
        raise InputError(f"-o {out}: the figure's extension must be one of {', '.join(FORMATS)}")


def _check_record_name(out: str) -> None:
    """Refuse a record xpplot cannot write: an archive of another form, or
    a folder that holds anything but a record of xpplot's (left as it is)."""
    if out in ("", "-"):
        raise InputError(f"--hepdata '{out}': name a folder or an archive")
    lower = out.lower()
    if not lower.endswith(ARCHIVES) and lower.endswith(OTHER_ARCHIVES):
        raise InputError(f"--hepdata {shown(out)}: xpplot writes a record as a folder, or as an archive whose name"
                         f" ends in {', '.join(ARCHIVES)}")
    if lower.endswith(ARCHIVES) or not os.path.lexists(out):
        return
    if not outputs.record_folder(out):
        raise InputError(f"--hepdata {shown(out)} exists and is no record of xpplot's (a folder that holds nothing"
                         " but one, each YAML file marked as xpplot's): it is left as it is; name a new folder, or an"
                         " archive")


# The outputs, in the order they are made (the record attaches the figure).
OUTPUTS = (
    OutputKind(FIGURE, "-o", "figure", "FIGURE",
               "the figure, in the format of its extension: .png, .svg or .pdf"
               f" (default: {DEFAULT_FIGURE} if no other output is given)", _write_figure,
               _check_figure_name, to_stream=True),
    OutputKind(TABLE, "--csv", "csv", "TABLE", "write the numbers as CSV to TABLE ('-': standard output)",
               _write_table, None, to_stream=True, uses=("--systab",)),
    OutputKind(RECORD, "--hepdata", "hepdata", "OUT",
               "write a HEPData submission: OUT is a folder, or an archive if it ends in .zip, .tar.gz or .tgz;"
               " an archive is replaced, a folder only if it holds nothing but a record of xpplot's",
               _write_record, _check_record_name, to_stream=False, uses=("--meta", "--systab")),
)
# Given when no output is: the figure under its default name.
DEFAULT_OUTPUT = (FIGURE, DEFAULT_FIGURE)
# The inputs beside the reports: their option (whose name is argparse's
# attribute) and what they are for.  Each is refused unless an output that
# uses it is asked for.
INPUTS = (
    ("--meta", "the metadata is the record's"),
    ("--systab", "its table goes into the record or the CSV"),
)


def _arguments() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="xpplot", description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("reports", nargs="+", metavar="REPORT", help="a complete xprates report, or '-' for standard input")
    for kind in OUTPUTS:
        parser.add_argument(kind.option, dest=kind.dest, metavar=kind.metavar, help=kind.help)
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
        "--prediction", action="append", default=[], metavar="LABEL=FILE[:PATH]",
        help="a generator's prediction, drawn over the data and in the ratio panel and written to the CSV: the"
             f" YODA histogram at PATH (default {DEFAULT_PATH}, what xpmc writes) with the analysis' nine bins,"
             " a Histo1D or Scatter2D (repeatable)",
    )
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


def _labels(args: argparse.Namespace) -> list[str]:
    """The label of each report; refused unless it is UTF-8 text, which the
    figure, the table and the record all need."""
    labels = []
    for index, path in enumerate(args.reports):
        given = index < len(args.label)
        label = args.label[index] if given else default_label(path)
        try:
            label.encode("utf-8")
        except UnicodeEncodeError:
            raise InputError(f"--label '{shown(label)}': not UTF-8 text" if given else
                             f"the label of {shown(path)} (its file name)"
                             " is not UTF-8 text: give it one with --label") from None
        labels.append(label)
    return labels


def _same_files(args: argparse.Namespace) -> None:
    """Refuse an output that is one of the reports or another output.
    Streams (standard output, devices, FIFOs) are left out: a terminal can
    be both where a report is typed and where the table goes."""
    named = [(kind.option, name) for kind in OUTPUTS if (name := getattr(args, kind.dest)) is not None
             and not (kind.to_stream and Output(name).stream)]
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
    for option, _ in INPUTS:
        if (path := getattr(args, option[2:])) is not None and os.path.exists(path):
            inputs[identity(path)] = f"the input of {option}"
    seen: dict[tuple[int, int] | str, str] = {}
    for option, name in named:
        key = identity(name)
        if key in inputs:
            raise InputError(f"{option} {name} is {inputs[key]}: an output cannot be an input")
        if key in seen:
            raise InputError(f"{seen[key]} and {option} {name} are one file")
        seen[key] = f"{option} {name}"


def _figure(plan: Plan, suffix: str) -> bytes:
    """The figure's bytes."""
    with _matplotlib_notes():
        try:
            from .figure import DrawingError, check_label, render
        except ImportError as e:
            raise _missing("draw the figure", e, "matplotlib", "python3-matplotlib") from None
        for label in (*plan.labels, *(p.label for p in plan.predictions)):
            if (reason := check_label(label, suffix)) is not None:
                raise InputError(f"the label '{shown(label, WIDTH)}': {reason}")
        figure = io.BytesIO()
        try:
            notes = render(plan, figure, suffix)
        except DrawingError as e:
            labels = ", ".join(f"'{shown(label, WIDTH)}'" for label in plan.labels)
            raise InputError(f"matplotlib cannot draw the figure with the labels {labels}: {_one_line(str(e))}") from None
    for note in notes:
        _say(f"warning: matplotlib: {_one_line(note)}")
    return figure.getvalue()


def _record_images(plan: Plan, figure: bytes, fmt: str) -> tuple[bytes, bytes]:
    """The figure for the record, drawn from the same plan: a PNG (the
    figure itself if it is one) and its thumbnail.  matplotlib's warnings
    were told when the figure was drawn."""
    from .figure import DPI, THUMBNAIL_DPI, DrawingError, render

    drawn = []
    with _matplotlib_notes():
        for dpi in ([] if fmt == "png" else [DPI]) + [THUMBNAIL_DPI]:
            out = io.BytesIO()
            try:
                render(plan, out, "png", dpi)
            except DrawingError as e:
                labels = ", ".join(f"'{shown(label, WIDTH)}'" for label in plan.labels)
                raise InputError(f"matplotlib cannot draw the figure's PNG for the record with the labels {labels}:"
                                 f" {_one_line(str(e))}") from None
            drawn.append(out.getvalue())
    return (figure, drawn[0]) if fmt == "png" else (drawn[0], drawn[1])


def main(argv: Sequence[str] | None = None) -> int:
    """The command: its exit status.  A failure is told as one line; a
    signal (SIGINT, SIGTERM, SIGHUP) ends it with 128 plus its number and
    every output as it was; a fault of its own is told with its traceback,
    exit status INTERNAL."""
    try:
        with signals.handled():
            try:
                return _main(argv)
            except signals.Interrupted:
                outputs.recover()
                raise
    except signals.Interrupted as e:
        _say(f"stopped by {e.name}: every output is as it was")
        return e.status
    except _Exit as e:
        return e.status
    except Failure as e:
        if isinstance(e, _ArgumentError) and sys.stderr is not None:
            with contextlib.suppress(OSError, ValueError):
                sys.stderr.write(e.usage)
        _say(f"error: {e}")
        return e.status
    except Exception:
        with contextlib.suppress(Exception):
            traceback.print_exc()
        _say("internal error: a fault of xpplot, not of its input; the traceback above shows where")
        return INTERNAL


def run() -> NoReturn:
    """The command as the process: its handlers of the signals stay set to
    its end, which comes at once with main's exit status."""
    signals.for_the_process()
    signals.exit_now(main())


def _main(argv: Sequence[str] | None) -> int:
    parser = _arguments()
    args = parser.parse_args(argv)

    # The figure is drawn when asked for, or when nothing else is.
    if all(getattr(args, kind.dest) is None for kind in OUTPUTS):
        setattr(args, next(k.dest for k in OUTPUTS if k.name == DEFAULT_OUTPUT[0]), DEFAULT_OUTPUT[1])
    asked = [kind for kind in OUTPUTS if getattr(args, kind.dest) is not None]
    if len(args.label) > len(args.reports):
        parser.error(f"more labels ({len(args.label)}) than reports ({len(args.reports)})")
    if args.reports.count("-") > 1:
        parser.error("standard input ('-') can be read only once")
    for option, purpose in INPUTS:
        if getattr(args, option[2:]) is not None and not any(option in kind.uses for kind in asked):
            parser.error(f"{option}: {purpose}; give {' or '.join(k.option for k in OUTPUTS if option in k.uses)} too")
    for kind in asked:
        if kind.check is not None:
            kind.check(getattr(args, kind.dest))
    _same_files(args)
    labels = _labels(args)
    try:
        nominal = find_nominal(args.nominal, labels)
    except ValueError as e:
        parser.error(str(e))

    reports = [(label, read_report(path)) for label, path in zip(labels, args.reports)]
    predictions = [read_prediction(spec) for spec in args.prediction]
    for p in predictions:
        if p.label in labels or [q.label for q in predictions].count(p.label) > 1:
            raise InputError(f"--prediction {shown(p.label, WIDTH)}: a label of a report or of another prediction")
    systab = read_systab(args.systab) if args.systab is not None else None
    meta = None
    if args.meta is not None:
        try:
            from .meta import read_meta
        except ImportError as e:
            raise _missing("read the metadata", e, "PyYAML", "python3-yaml") from None
        from .tables import SYSTAB_KEY, TABLES
        meta = read_meta(args.meta, [t.key for t in TABLES if t.key != SYSTAB_KEY or systab is not None])

    plan = make_plan(reports, [kind.name for kind in asked], nominal, args.ratio, predictions)
    suffix = Path(args.figure).suffix.lower() if args.figure is not None else ""
    run = _Run(args, reports, plan, systab, meta, suffix)
    made = [kind.write(run) for kind in asked]
    for note in plan.notes:
        _say(str(note))
    for warning in outputs.write_all(made):
        _say(f"warning: {warning}")
    return OK

"""Reading an xprates report: the numbers of the six analysis bins.

The report has a fixed layout, and it is read line by line against that
layout, so that a truncated report, a failed run or a file that is not a
report at all is caught at the first line that differs, with its number.
Only pure Python here: no matplotlib.
"""

from __future__ import annotations

import io
import re
import sys
from dataclasses import dataclass
from decimal import Decimal
from pathlib import Path
from typing import Sequence

HEADER = "THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION"

# Width in xp of bins 1 to 9; laid end to end from 0 they reach 1.
BIN_WIDTHS = tuple(Decimal(w) for w in ("0.005", "0.02", "0.025", "0.05", "0.05", "0.05", "0.1", "0.2", "0.5"))
ANALYSIS_BINS = tuple(range(4, 10))

# The columns of one analysis bin, in table order, after bin and edges.
COLUMNS = (
    "rate", "rate_stat", "rate_syst",
    "frag", "frag_stat", "frag_syst",
    "ger", "mcr", "dar",
    "mcr_over_ger", "dar_over_ger",
)

# A field of the F editor: digits with a decimal point, or the asterisks
# it writes when a value does not fit its width.
_NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)")
_ASTERISKS = re.compile(r"\*+")
# The second line of the failure report xprates writes on standard error.
_FAILURE_STATE = "apparent state:"
# The header's lines, up to the bias factor of bin 9: all a failed run prints.
_HEADER_LINES = 13


def bin_edges(bin_number: int) -> tuple[Decimal, Decimal]:
    """Low and high xp edge of bin `bin_number` (1 to 9)."""
    low = sum(BIN_WIDTHS[: bin_number - 1], Decimal(0))
    return low.normalize(), (low + BIN_WIDTHS[bin_number - 1]).normalize()


@dataclass(frozen=True)
class Field:
    """One number as the report prints it; `value` is None for asterisks."""

    text: str
    value: float | None
    line: int


@dataclass(frozen=True)
class Bin:
    number: int
    xp_low: Decimal
    xp_high: Decimal
    fields: dict[str, Field]

    def __getitem__(self, column: str) -> Field:
        return self.fields[column]

    @property
    def centre(self) -> float:
        return float(self.xp_low + self.xp_high) / 2


@dataclass(frozen=True)
class Report:
    source: str
    bins: tuple[Bin, ...]

    def overflows(self) -> list[tuple[Bin, str]]:
        """The bin and column of each field of asterisks, in table order."""
        return [(b, c) for b in self.bins for c in COLUMNS if b[c].value is None]


class ReportError(Exception):
    """A report that cannot be used; the message names file and line."""

    def __init__(self, source: str, line: int | None, message: str) -> None:
        where = f"{source}:{line}" if line is not None else source
        super().__init__(f"{where}: {message}")


class _Reader:
    """The lines of one report, consumed in order against its layout."""

    def __init__(self, source: str, lines: Sequence[str]) -> None:
        self.source = source
        self.lines = lines
        self.index = 0  # lines consumed so far

    def fail(self, expected: str) -> ReportError:
        number = self.index + 1
        failure = _failure_report(self.lines)
        if failure is not None:
            at, text = failure
            return ReportError(self.source, at, f"xprates failure report, the run failed: {text}; expected a complete report")
        if number > len(self.lines):
            if self.index == 0:
                return ReportError(self.source, 1, f"not an xprates report: the file is empty (expected its header line '{HEADER}')")
            if self.index == _HEADER_LINES:
                return ReportError(self.source, number, f"the report stops after its header (expected {expected}): output of a failed xprates run")
            return ReportError(self.source, number, f"the report is truncated: end of file where {expected} was expected")
        shown = _printable(self.lines[self.index])
        if self.index == 0:
            return ReportError(self.source, 1, f"not an xprates report: expected its header line '{HEADER}', found '{shown}'")
        return ReportError(self.source, number, f"expected {expected}, found '{shown}'")

    def next(self, expected: str) -> str:
        if self.index >= len(self.lines):
            raise self.fail(expected)
        line = self.lines[self.index]
        if not line.endswith("\n"):
            raise ReportError(self.source, self.index + 1, "the last line is cut off (no line end): the report is truncated")
        return line

    def label(self, text: str, prefix: bool = False) -> None:
        expected = f"the line '{text} ...'" if prefix else f"the line '{text}'"
        line = self.next(expected).strip()
        if not (line.startswith(text) if prefix else line == text):
            raise self.fail(expected)
        self.index += 1

    def blank(self) -> None:
        if self.next("a blank line").strip():
            raise self.fail("a blank line")
        self.index += 1

    def numbers(self, count: int, what: str) -> list[Field]:
        expected = f"{count} numbers ({what})"
        tokens = self.next(expected).split()
        if len(tokens) != count:
            raise self.fail(expected)
        fields = []
        for token in tokens:
            if _ASTERISKS.fullmatch(token):
                fields.append(Field("", None, self.index + 1))
            elif _NUMBER.fullmatch(token):
                fields.append(Field(token, float(token), self.index + 1))
            else:
                raise self.fail(expected)
        self.index += 1
        return fields

    def block(self, title: str, counts: Sequence[int]) -> list[list[Field]]:
        self.label(title)
        return [self.numbers(n, f"row {i + 1} of '{title}'") for i, n in enumerate(counts)]

    def end(self) -> None:
        rest = self.lines[self.index:]
        for offset, line in enumerate(rest):
            if line.strip():
                self.index += offset
                raise self.fail("the end of the report")


def _failure_report(lines: Sequence[str]) -> tuple[int, str] | None:
    """Line number and gist of a failure report within `lines`: its first
    line, the error, and the unit named in the next."""
    for index, line in enumerate(lines):
        if index > 0 and line.startswith(_FAILURE_STATE):
            state = line[len(_FAILURE_STATE):].strip()
            return index, _printable(f"{lines[index - 1].strip()} ({state})")
    return None


def _printable(text: str, width: int = 60) -> str:
    """`text` fit for a one-line message: control characters as '?', cut to `width`."""
    text = "".join(c if c.isprintable() else "?" for c in text.rstrip("\r\n"))
    return text if len(text) <= width else text[: width - 3] + "..."


def parse_report(lines: Sequence[str], source: str) -> Report:
    """The analysis bins of a complete report given as lines ending in '\\n'."""
    r = _Reader(source, lines)
    r.label(HEADER)
    r.label("BR =", prefix=True)
    r.label("ger, mcr and dar are corrected for biases")
    r.label("by dividing by :")
    for b in range(1, 10):
        expected = f"bin {b} and its bias factor"
        tokens = r.next(expected).split()
        if len(tokens) != 2 or tokens[0] != str(b):
            raise r.fail(expected)
        r.index += 1
    for name in ("gen", "mcf", "daf"):
        r.label(f"{name} done")
    r.blank()
    six = (6, 6, 6)
    r.block("Ratio of fitted rates", six)
    r.blank()
    r.block("Rates (without bias correction)", six)
    r.blank()
    r.block("total for bin 1-6, total all xp, ratio", (3, 2, 2))
    r.blank()
    r.block("Cross-sections (without bias correction)", six)
    r.blank()
    r.label("apply correction now")
    r.blank()
    r.block("Rates", six)
    r.blank()
    r.block("total for bin 1-6, total all xp, ratio", (3, 2, 2))
    r.blank()
    ger, mcr, dar = r.block("Cross-sections", six)
    r.blank()
    mcr_over_ger, dar_over_ger = r.block("ratio fitted/matched", (6, 6))
    r.blank()
    r.label("THESE ARE THE BIAS-CORRECTED RATES AND FRAG FUNCTION")
    r.label("now for the systematic and stat errors :")
    rates = r.block("rates", (3,) * 6)
    frags = r.block("frags", (3,) * 6)
    r.end()

    bins = []
    for i, number in enumerate(ANALYSIS_BINS):
        low, high = bin_edges(number)
        values = (*rates[i], *frags[i], ger[i], mcr[i], dar[i], mcr_over_ger[i], dar_over_ger[i])
        bins.append(Bin(number, low, high, dict(zip(COLUMNS, values))))
    return Report(source, tuple(bins))


def parse_text(text: str, source: str) -> Report:
    """The analysis bins of the complete report `text`."""
    return parse_report(io.StringIO(text, newline=None).readlines(), source)


def read_report(path: str) -> Report:
    """The report in file `path`, or on standard input for '-'."""
    source = "stdin" if path == "-" else path
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError as e:
        raise ReportError(source, None, f"cannot read it: {e.strerror or e}") from None
    # Any byte decodes, so a file that is not text fails on its first line.
    return parse_text(data.decode("latin-1"), source)


def default_label(path: str) -> str:
    """The label of a report without --label: its file name without extension."""
    return "stdin" if path == "-" else Path(path).stem

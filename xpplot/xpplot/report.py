"""Reading an xprates report: the numbers of the six analysis bins.

The report has a fixed layout, and it is read line by line against that
layout, so that a truncated report, a failed run or a file that is not a
report at all is caught at the first line that differs, with its number.
Only pure Python here: no matplotlib.
"""

from __future__ import annotations

import io
import math
import re
import sys
from dataclasses import dataclass
from decimal import Decimal
from pathlib import Path
from typing import BinaryIO, Sequence, TextIO

from .text import WIDTH, shown
from .failure import InputError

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
# What it writes for an infinity or a NaN, as from a zero reference count.
_NON_FINITE = re.compile(r"-?(?:inf|nan)")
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
    """One number as the report prints it; `value` is None for asterisks,
    and may be an infinity or a NaN, printed as inf, -inf, nan or -nan."""

    text: str
    value: float | None
    line: int

    @property
    def finite(self) -> bool:
        return self.value is not None and math.isfinite(self.value)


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

    def non_finite(self) -> list[tuple[Bin, str]]:
        """The bin and column of each infinity or NaN, in table order."""
        return [(b, c) for b in self.bins for c in COLUMNS if b[c].value is not None and not b[c].finite]


class ReportError(InputError):
    """A report that cannot be used; the message names file and line."""

    def __init__(self, source: str, line: int | None, message: str) -> None:
        where = f"{source}:{line}" if line is not None else source
        super().__init__(f"{where}: {message}")


# No line of a report comes near this; a longer line cannot belong to one,
# and reading stops there instead of holding an endless line in memory.
MAX_LINE = 1024


class _Reader:
    """The lines of one report, read one at a time from `stream` and
    consumed in order against its layout; nothing but the current line and
    the one after it is held."""

    def __init__(self, source: str, stream: TextIO) -> None:
        self.source = source
        self.stream = stream
        self.number = 1  # of the current line
        self.ahead: list[str] = []  # the current line and the next, once read

    def _peek(self, offset: int) -> str:
        """The line `offset` lines after the current one ('' at the end of
        the file), with its line end if it has one."""
        while len(self.ahead) <= offset:
            line = self.stream.readline(MAX_LINE + 1)
            if len(line) > MAX_LINE and not line.endswith("\n"):
                raise ReportError(self.source, self.number + len(self.ahead),
                                  f"not an xprates report: a line longer than {MAX_LINE} characters")
            self.ahead.append(line)
        return self.ahead[offset]

    def advance(self) -> None:
        self._peek(0)
        self.ahead.pop(0)
        self.number += 1

    def fail(self, expected: str) -> ReportError:
        line = self._peek(0)
        try:
            after = self._peek(1)
        except ReportError:  # an endless line after it
            after = ""
        if after.startswith(_FAILURE_STATE):
            state = after[len(_FAILURE_STATE):].strip()
            return ReportError(self.source, self.number, "xprates failure report, the run failed:"
                               f" {shown(line.strip() + f' ({state})', WIDTH, '?')}; expected a complete report")
        if not line:
            if self.number == 1:
                return ReportError(self.source, 1, f"not an xprates report: the file is empty (expected its header line '{HEADER}')")
            if self.number == _HEADER_LINES + 1:
                return ReportError(self.source, self.number, f"the report stops after its header (expected {expected}): output of a failed xprates run")
            return ReportError(self.source, self.number, f"the report is truncated: end of file where {expected} was expected")
        found = shown(line.rstrip("\r\n"), WIDTH, "?")
        if self.number == 1:
            return ReportError(self.source, 1, f"not an xprates report: expected its header line '{HEADER}', found '{found}'")
        return ReportError(self.source, self.number, f"expected {expected}, found '{found}'")

    def next(self, expected: str) -> str:
        line = self._peek(0)
        if not line:
            raise self.fail(expected)
        return line

    def cut_off(self) -> ReportError:
        return ReportError(self.source, self.number, "the last line is cut off (no line end): the report is truncated")

    def accept(self, good: bool, could_be_cut: bool, expected: str) -> None:
        """Move past the current line if `good`; a last line without line
        end is a truncated report if it is or could be the start of the
        expected line (`could_be_cut`), else the wrong line."""
        if not self._peek(0).endswith("\n") and could_be_cut:
            raise self.cut_off()
        if not good:
            raise self.fail(expected)
        self.advance()

    def label(self, text: str, prefix: bool = False) -> None:
        expected = f"the line '{text} ...'" if prefix else f"the line '{text}'"
        line = self.next(expected).strip()
        good = line.startswith(text) if prefix else line == text
        self.accept(good, good or (bool(line) and text.startswith(line)), expected)

    def blank(self) -> None:
        blank = not self.next("a blank line").strip()
        self.accept(blank, blank, "a blank line")

    def numbers(self, count: int, what: str) -> list[Field]:
        expected = f"{count} numbers ({what})"
        tokens = self.next(expected).split()
        fields = []
        for token in tokens:
            if _ASTERISKS.fullmatch(token):
                fields.append(Field("", None, self.number))
            elif _NUMBER.fullmatch(token) or _NON_FINITE.fullmatch(token):
                fields.append(Field(token, float(token), self.number))
            else:
                break
        numbers = len(fields) == len(tokens)
        self.accept(numbers and len(tokens) == count, numbers and 0 < len(tokens) <= count, expected)
        return fields

    def block(self, title: str, counts: Sequence[int]) -> list[list[Field]]:
        self.label(title)
        return [self.numbers(n, f"row {i + 1} of '{title}'") for i, n in enumerate(counts)]

    def end(self) -> None:
        """Blank lines up to the end of the file: those read ahead, then the
        rest in blocks, as there may be very many."""
        while self.ahead:
            if self.ahead[0].strip():
                raise self.fail("the end of the report")
            self.ahead.pop(0)
            self.number += 1
        while block := self.stream.read(1 << 16):
            if block.strip():
                # The first line that is not blank, as far as this block holds it.
                first = len(block) - len(block.lstrip())
                self.number += block.count("\n", 0, first)
                start, stop = block.rfind("\n", 0, first) + 1, block.find("\n", first) + 1
                self.ahead = [block[start:stop or len(block)]]
                raise self.fail("the end of the report")
            self.number += block.count("\n")


def parse_report(stream: TextIO, source: str) -> Report:
    """The analysis bins of the complete report read from `stream`."""
    r = _Reader(source, stream)
    r.label(HEADER)
    r.label("BR =", prefix=True)
    r.label("ger, mcr and dar are corrected for biases")
    r.label("by dividing by :")
    for b in range(1, 10):
        expected = f"bin {b} and its bias factor"
        tokens = r.next(expected).split()
        good = len(tokens) == 2 and tokens[0] == str(b)
        r.accept(good, good or tokens == [str(b)], expected)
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


def _text_stream(binary: BinaryIO) -> TextIO:
    # Any byte decodes, so a file that is not text fails on its first line;
    # CR LF and CR line ends read as LF.
    return io.TextIOWrapper(binary, encoding="latin-1", newline=None)


def parse_text(text: str, source: str) -> Report:
    """The analysis bins of the complete report `text`."""
    return parse_report(_text_stream(io.BytesIO(text.encode("latin-1"))), source)


def read_report(path: str) -> Report:
    """The report in file `path`, or on standard input for '-'."""
    source = "stdin" if path == "-" else path
    try:
        if path == "-":
            if sys.stdin is None:  # descriptor 0 was closed when the run started
                raise ReportError(source, None, "cannot read it: standard input is closed")
            binary: BinaryIO = open(0, "rb", closefd=False)
        else:
            binary = open(path, "rb")
        with _text_stream(binary) as stream:
            return parse_report(stream, source)
    except OSError as e:
        raise ReportError(source, None, f"cannot read it: {e.strerror or e}") from None


def default_label(path: str) -> str:
    """The label of a report without --label: its file name without extension."""
    return "stdin" if path == "-" else Path(path).stem

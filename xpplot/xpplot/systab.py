"""Reading a saved systab output: its table of systematic errors.

systab prints twelve lines of fixed layout: a banner, the cross-section
(cs) and rate rows of its six bins, a line of asterisks, a row per
systematic source (d0, eg, mat, bra, rng), a blank line, the combined
systematic row (sys) and the statistical row (sta).  A source row holds the
source's overall error, combined over the bins in quadrature weighted by
their rates and marked (Q), then its error in each bin; the sys row holds
the quadrature sum of the five overall errors, marked (V), then the five
sources combined per bin.  The errors are in percent.  The six bins are the
analysis bins 4 to 9 of xprates.

The file is read line by line against that layout, so that one cut short,
an xprates report or anything else is refused at its first line that
differs, with its number.  Each number is kept as the text printed.
Only pure Python here.
"""

from __future__ import annotations

import io
import re
from dataclasses import dataclass
from typing import TextIO

from .text import WIDTH, shown
from .failure import InputError

BANNER = " ********* cs *** rate **************"
RULE = " " + "*" * 36
# The rows of errors, in the order printed: each row's label, the mark of
# its overall column, and what the row is (the record's name of it).
ERROR_ROWS = (
    ("d0", "Q", "systematic error d0"),
    ("eg", "Q", "systematic error eg"),
    ("mat", "Q", "systematic error mat"),
    ("bra", "Q", "systematic error bra"),
    ("rng", "Q", "systematic error rng"),
    ("sys", "V", "systematic error, combined"),
    ("sta", "Q", "statistical error"),
)
NAMES = {label: name for label, _, name in ERROR_ROWS}
BINS = 6

# Six fields of two blanks and a 9-column number with 6 decimals.
_VALUES = re.compile(r"(?:  ( *-?\d*\.\d{6})){6}")
_VALUE = re.compile(r"  ( *-?\d*\.\d{6})")
# A 4-column number with one decimal.
_F41 = r"( *-?\d*\.\d)"
_ROW = re.compile(rf"  (\S+) +& {_F41}\(([QV])\)" + rf" &{_F41}" * BINS)
_XPRATES = "THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION"
MAX_LINE = 1024


class SystabError(InputError):
    """A file that is not a complete systab output; the message names file and line."""

    def __init__(self, source: str, line: int | None, message: str) -> None:
        where = f"{source}:{line}" if line is not None else source
        super().__init__(f"{where}: {message}")


@dataclass(frozen=True)
class Number:
    """A number as systab printed it, and its line."""

    text: str
    line: int


@dataclass(frozen=True)
class ErrorRow:
    label: str
    overall: Number
    mark: str  # Q or V, as printed after the overall error
    bins: tuple[Number, ...]


@dataclass(frozen=True)
class Systab:
    source: str
    cs: tuple[Number, ...]
    rate: tuple[Number, ...]
    rows: tuple[ErrorRow, ...]

    def numbers(self) -> list[Number]:
        """Every number printed, in the order printed."""
        out = [*self.cs, *self.rate]
        for row in self.rows:
            out += [row.overall, *row.bins]
        return out

    def row(self, label: str) -> ErrorRow:
        return next(r for r in self.rows if r.label == label)


def parse_systab(stream: TextIO, source: str) -> Systab:
    number = 0

    def line(expected: str) -> str:
        nonlocal number
        number += 1
        text = stream.readline(MAX_LINE + 1)
        if len(text) > MAX_LINE and not text.endswith("\n"):
            raise SystabError(source, number, f"not a systab output: a line longer than {MAX_LINE} characters")
        if not text:
            if number == 1:
                raise SystabError(source, 1, "not a systab output: the file is empty")
            raise SystabError(source, number, f"the systab output is cut short: end of file where {expected} was expected")
        if not text.endswith("\n"):
            raise SystabError(source, number, f"the systab output is cut short: its last line has no line end"
                                              f" (expected {expected})")
        return text[:-1]

    def wrong(text: str, expected: str) -> SystabError:
        if number == 1 and text.strip() == _XPRATES:
            return SystabError(source, 1, "an xprates report, not a systab output")
        what = "not a systab output: " if number == 1 else ""
        found = shown(text.rstrip("\r\n"), WIDTH, "?")
        return SystabError(source, number, f"{what}expected {expected}, found '{found}'")

    text = line("its banner")
    if text != BANNER:
        raise wrong(text, f"systab's banner '{BANNER.strip()}'")
    values = []
    for name in ("cs", "rate"):
        expected = f"the {name} row (six numbers with six decimals)"
        text = line(expected)
        if not _VALUES.fullmatch(text):
            raise wrong(text, expected)
        values.append(tuple(Number(m.group(1).strip(), number) for m in _VALUE.finditer(text)))
    text = line("a line of 36 asterisks")
    if text != RULE:
        raise wrong(text, "a line of 36 asterisks")
    rows = []
    for label, mark, _ in ERROR_ROWS:
        if label == "sys":
            text = line("the blank line before the sys row")
            if text.strip():
                raise wrong(text, "the blank line before the sys row")
        expected = f"the {label} row ('{label} & ...({mark})' and six errors)"
        text = line(expected)
        match = _ROW.fullmatch(text)
        if not match or match.group(1) != label or match.group(3) != mark:
            raise wrong(text, expected)
        overall, *bins = (Number(g.strip(), number) for g in match.group(2, *range(4, 4 + BINS)))
        rows.append(ErrorRow(label, overall, mark, tuple(bins)))
    # Nothing but blank lines after the table.
    while text := stream.readline(MAX_LINE + 1):
        number += 1
        if text.strip():
            text = shown(text.rstrip("\r\n"), WIDTH, "?")
            raise SystabError(source, number, f"expected the end of the systab output, found '{text}'")
    return Systab(source, values[0], values[1], tuple(rows))


def read_systab(path: str) -> Systab:
    try:
        with open(path, "rb") as binary, io.TextIOWrapper(binary, encoding="latin-1", newline=None) as stream:
            return parse_systab(stream, path)
    except OSError as e:
        raise SystabError(path, None, f"cannot read it: {e.strerror or e}") from None

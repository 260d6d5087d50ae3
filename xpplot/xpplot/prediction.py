"""Reading a generator's prediction: a YODA histogram of the analysis'
nine x_p bins, as xpmc writes it (/XPMC/xp), or any Histo1D or Scatter2D
with those bins (a Rivet analysis' output).  Pure Python: no matplotlib.

A Histo1D bin's height is sumw / width, its error sqrt(sumw2) / width; a
Scatter2D point's value is yval with its errors yerr- and yerr+.
"""

from __future__ import annotations

import gzip
import math
import os
from dataclasses import dataclass
from decimal import Decimal

from .failure import InputError
from .report import BIN_WIDTHS
from .text import shown

DEFAULT_PATH = "/XPMC/xp"
# The largest file of histograms read: a prediction is a few kilobytes.
MAX_BYTES = 64 << 20


def _edges() -> tuple[Decimal, ...]:
    out = [Decimal(0)]
    for w in BIN_WIDTHS:
        out.append(out[-1] + w)
    return tuple(out)


EDGES = _edges()  # 0 and the running sums of the widths


@dataclass(frozen=True)
class Prediction:
    """A prediction's value and errors in each of the nine bins."""

    label: str
    source: str  # FILE:PATH, as messages name it
    value: tuple[float, ...]
    down: tuple[float, ...]  # error sizes, below and above
    up: tuple[float, ...]


def parse_spec(spec: str) -> tuple[str, str, str]:
    """LABEL=FILE[:PATH] as its three parts; PATH is /XPMC/xp unless given
    (a path starts with '/', so a ':' in FILE stays FILE's)."""
    label, sep, rest = spec.partition("=")
    if not sep or not label or not rest:
        raise InputError(f"--prediction {shown(spec)}: expected LABEL=FILE or LABEL=FILE:PATH")
    file, path = rest, DEFAULT_PATH
    at = rest.rfind(":/")
    if at > 0:
        file, path = rest[:at], rest[at + 1:]
    return label, file, path


def _text(file: str) -> str:
    try:
        if os.path.getsize(file) > MAX_BYTES:
            raise InputError(f"{shown(file)}: larger than {MAX_BYTES >> 20} MiB: no file of histograms")
        with open(file, "rb") as f:
            data = f.read(MAX_BYTES + 1)
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
            if len(data) > MAX_BYTES:
                raise InputError(f"{shown(file)}: larger than {MAX_BYTES >> 20} MiB: no file of histograms")
        return data.decode("utf-8")
    except InputError:
        raise
    except (OSError, EOFError, gzip.BadGzipFile) as e:
        raise InputError(f"{shown(file)}: cannot read: {getattr(e, 'strerror', None) or e}") from None
    except UnicodeDecodeError:
        raise InputError(f"{shown(file)}: not UTF-8 text: no YODA file") from None


def _number(word: str, where: str, what: str) -> float:
    try:
        value = float(word)
    except ValueError:
        raise InputError(f"{where}: expected {what} (a number), found {shown(word)}") from None
    if not math.isfinite(value):
        raise InputError(f"{where}: {what} is {shown(word)}, not a finite number")
    return value


def _same_edge(value: float, edge: Decimal) -> bool:
    return abs(value - float(edge)) <= 1e-9 * max(1.0, float(edge))


def read_prediction(spec: str) -> Prediction:
    """The prediction --prediction SPEC names; InputError (status 2) where
    the file cannot be read, holds no histogram at PATH, or its bins are
    not the analysis' nine or hold a value that is not finite."""
    label, file, path = parse_spec(spec)
    lines = _text(file).splitlines()
    begin = None
    kind = ""
    for number, line in enumerate(lines, 1):
        words = line.split()
        if len(words) == 3 and words[0] == "BEGIN" and words[2] == path:
            begin, kind = number, words[1]
            break
    if begin is None:
        raise InputError(f"{shown(file)}: no histogram at {shown(path)}")
    if not kind.startswith(("YODA_HISTO1D", "YODA_SCATTER2D")):
        raise InputError(f"{shown(file)}:{begin}: {shown(path)} is a {shown(kind)}, not a Histo1D or Scatter2D")
    histogram = kind.startswith("YODA_HISTO1D")
    rows: list[tuple[int, list[str]]] = []
    body = False
    end = None
    for number in range(begin + 1, len(lines) + 1):
        line = lines[number - 1].strip()
        if line.startswith("END "):
            end = number
            break
        if line == "---":
            body = True
            continue
        if not body or not line or line.startswith("#"):
            continue
        words = line.split()
        if histogram and words[0] in ("Total", "Underflow", "Overflow"):
            continue
        rows.append((number, words))
    if end is None:
        raise InputError(f"{shown(file)}:{begin}: {shown(path)} has no END line")
    if len(rows) != len(BIN_WIDTHS):
        at = rows[len(BIN_WIDTHS)][0] if len(rows) > len(BIN_WIDTHS) else end
        raise InputError(f"{shown(file)}:{at}: {shown(path)} has {len(rows)} bins, not the analysis' {len(BIN_WIDTHS)}")
    value, down, up = [], [], []
    for index, (number, words) in enumerate(rows):
        where = f"{shown(file)}:{number}"
        need = 7 if histogram else 6
        if len(words) < need:
            raise InputError(f"{where}: expected {need} numbers, found {len(words)}")
        if histogram:
            low, high = _number(words[0], where, "xlow"), _number(words[1], where, "xhigh")
            sumw, sumw2 = _number(words[2], where, "sumw"), _number(words[3], where, "sumw2")
            v, e = sumw / (high - low), math.sqrt(max(sumw2, 0.0)) / (high - low)
            d = u = e
        else:
            x, xd, xu = (_number(words[i], where, n) for i, n in ((0, "xval"), (1, "xerr-"), (2, "xerr+")))
            low, high = x - xd, x + xu
            v = _number(words[3], where, "yval")
            d, u = abs(_number(words[4], where, "yerr-")), abs(_number(words[5], where, "yerr+"))
        if not (_same_edge(low, EDGES[index]) and _same_edge(high, EDGES[index + 1])):
            raise InputError(f"{where}: the bin from {low:g} to {high:g}, not the analysis' bin {index + 1}"
                             f" from {EDGES[index].normalize()} to {EDGES[index + 1].normalize()}")
        if not all(math.isfinite(t) for t in (v, d, u)):
            raise InputError(f"{where}: a value that is not finite")
        value.append(v)
        down.append(d)
        up.append(u)
    return Prediction(label, f"{file}:{path}", tuple(value), tuple(down), tuple(up))


def bin_values(prediction: Prediction, bins: "tuple[int, ...] | list[int]") -> tuple[tuple[float, ...], ...]:
    """The prediction's value, error below and above in each of `bins`
    (numbers from 1)."""
    return (tuple(prediction.value[b - 1] for b in bins), tuple(prediction.down[b - 1] for b in bins),
            tuple(prediction.up[b - 1] for b in bins))


__all__ = ["DEFAULT_PATH", "EDGES", "Prediction", "bin_values", "parse_spec", "read_prediction"]

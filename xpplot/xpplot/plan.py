"""The plan of a run: what each output shows of the reports, what it leaves
out and why, decided once here and read by the figure, the table and the
record, and told as one warning per field.

The rules, per field of a report:
- a field of asterisks (a value too wide for its column) has no number: an
  empty cell in the table; an infinity or a NaN is one, as printed in the
  table; neither is drawn, and either gives '-' for a value of the record
  and is left out of its point as an error;
- the top panel's axis is logarithmic: a data point, a generator or MC step
  that is zero or negative is left out of it;
- a ratio to the nominal needs the nominal's number, and a non-zero one;
- a point of the record whose errors all print as zero is given none
  (HEPData refuses all-zero errors);
- an error has the size of the printed error, which has the sign of its value.

Pure Python: no matplotlib, no yaml.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Iterable, Sequence

from .prediction import Prediction, bin_values
from .report import COLUMNS, Bin, Field, Report
from .tables import REPORT_TABLES
from .text import WIDTH, shown

# The outputs.
FIGURE, TABLE, RECORD = "figure", "table", "record"
# What the lower panel divides by.
GENERATOR, NOMINAL = "generator", "nominal"
RATIOS = (GENERATOR, NOMINAL)

# The points of the record: per table of the reports, its value and errors.
RECORD_POINTS = tuple(t.columns for t in REPORT_TABLES)

# A ratio to the nominal needs a range of at least this much around 1.
MIN_HALF_RANGE = 0.005


@dataclass(frozen=True)
class Note:
    """A warning about one field (or one point of the record)."""

    source: str
    line: int
    message: str

    def __str__(self) -> str:
        return f"{self.source}:{self.line}: warning: {self.message}"


@dataclass(frozen=True)
class RecordPoint:
    """A point of the record: its value (None: HEPData's '-') and the
    column and size of each error it is given."""

    value: Decimal | None
    errors: tuple[tuple[str, Decimal], ...]


@dataclass(frozen=True)
class Drawn:
    """What the figure draws of one report, one number per analysis bin;
    NaN where the figure leaves it out."""

    frag: tuple[float, ...]
    frag_stat: tuple[float, ...]  # error sizes
    frag_total: tuple[float, ...]
    ger: tuple[float, ...]
    mcr: tuple[float, ...]
    # A generator or MC step of its own: the nominal's, and a variation's in
    # the bins where it differs from the nominal's; NaN in the others.
    own_ger: bool
    own_mcr: bool
    # The lower panel: the data's ratio and the sizes of its error bars
    # (none over the nominal: the nominal's errors are the bands), the MC's
    # ratio and whether it is drawn.
    ratio: tuple[float, ...]
    ratio_stat: tuple[float, ...]
    ratio_total: tuple[float, ...]
    mc_ratio: tuple[float, ...]
    own_mc_ratio: bool


@dataclass(frozen=True)
class PredictionDrawn:
    """What the figure draws of a prediction, one number per analysis bin:
    its value and error sizes in the top panel (NaN where not positive, on
    the logarithmic axis), and its ratio to what the lower panel divides by
    (the nominal's data, or its generator) with the error sizes of that
    ratio (NaN where the divisor has no number or is zero)."""

    label: str
    value: tuple[float, ...]
    down: tuple[float, ...]
    up: tuple[float, ...]
    ratio: tuple[float, ...]
    ratio_down: tuple[float, ...]
    ratio_up: tuple[float, ...]


@dataclass(frozen=True)
class Plan:
    labels: tuple[str, ...]
    reports: tuple[Report, ...]
    nominal: int  # index of the nominal report
    ratio: str  # GENERATOR or NOMINAL
    outputs: frozenset[str]
    notes: tuple[Note, ...]
    drawn: tuple[Drawn, ...]
    # The nominal's relative statistical and total errors per bin (NaN:
    # unknown), the bands of the lower panel over the nominal.
    band_stat: tuple[float, ...]
    band_total: tuple[float, ...]
    rows: tuple[tuple[str, ...], ...]
    points: dict[tuple[int, str], tuple[RecordPoint, ...]] = field(repr=False)
    predictions: tuple[PredictionDrawn, ...] = ()

    @property
    def variations(self) -> list[int]:
        return [i for i in range(len(self.reports)) if i != self.nominal]

    def record_points(self, report: int, columns: Sequence[str]) -> tuple[RecordPoint, ...]:
        """The record's points of report `report` (an index) for the value
        column `columns[0]`, a point per analysis bin."""
        return self.points[(report, columns[0])]


def find_nominal(choice: str | None, labels: Sequence[str]) -> int:
    """The index of the nominal: the first report, or the one whose label
    is `choice`, or else the one numbered `choice` (from 1).  Raises
    ValueError with the reason."""
    if choice is None:
        return 0
    named = [i for i, label in enumerate(labels) if label == choice]
    if len(named) == 1:
        return named[0]
    if len(named) > 1:
        raise ValueError(f"--nominal '{shown(choice, WIDTH)}': {len(named)} reports have this label; give its number")
    # A number of more digits than the count of reports has is none of them
    # (and int() refuses thousands of digits).
    if choice.isascii() and choice.isdigit() and len(choice.lstrip("0")) <= len(str(len(labels))) \
            and 1 <= int(choice) <= len(labels):
        return int(choice) - 1
    raise ValueError(f"--nominal '{shown(choice, WIDTH)}': no report has this label, nor this number"
                     f" (1 to {len(labels)})")


def _number(f: Field) -> float | None:
    return f.value if f.finite else None


def _missing(f: Field) -> str | None:
    """Why the field has no number, or None if it has one."""
    if f.value is None:
        return "a field of asterisks (value too wide for its column)"
    if not f.finite:
        return f"{f.text} (not a finite number)"
    return None


def _differs(report: Report, reference: Report, column: str) -> list[bool]:
    """Whether the report prints another number in `column` than the
    reference (the nominal), per bin."""
    return [b[column].text != n[column].text for b, n in zip(report.bins, reference.bins)]


def _ratio(value: float | None, reference: float | None) -> float:
    return value / reference if value is not None and reference else math.nan


def _relative_errors(b: Bin) -> tuple[float, float]:
    """The relative statistical and total (stat. and syst. in quadrature)
    error of the data in bin `b`, NaN where unknown.  Taken from its rate,
    which has the same relative errors as its fragmentation function but
    more significant digits in the high bins (0.0235 0.0014 against 0.047
    0.003).  A zero rate has none."""
    rate, stat, syst = (_number(b[c]) for c in ("rate", "rate_stat", "rate_syst"))
    if rate is None or stat is None or syst is None or rate == 0:
        return math.nan, math.nan
    return abs(stat / rate), math.hypot(stat, syst) / abs(rate)


class _Notes:
    """The effects on the outputs of each field, gathered into one note per field."""

    def __init__(self) -> None:
        self.effects: dict[tuple[int, int, int], tuple[str, int, str, list[str]]] = {}
        self.extra: list[tuple[tuple[int, int, int], Note]] = []

    def add(self, index: int, report: Report, b: Bin, column: str, what: str, effect: str) -> None:
        key = (index, b[column].line, COLUMNS.index(column))
        entry = self.effects.setdefault(key, (report.source, b.number, f"column {column}: {what}", []))
        if effect not in entry[3]:
            entry[3].append(effect)

    def notes(self) -> tuple[Note, ...]:
        found = [(key, Note(source, key[1], f"bin {number}, {what}; {', '.join(effects)}"))
                 for key, (source, number, what, effects) in self.effects.items()]
        return tuple(note for _, note in sorted(found + self.extra, key=lambda kn: kn[0]))


def make_plan(reports: Sequence[tuple[str, Report]], outputs: Iterable[str] = (FIGURE, TABLE, RECORD),
              nominal: int = 0, ratio: str | None = None, predictions: Sequence[Prediction] = ()) -> Plan:
    """The plan of the labelled reports and the generators' predictions
    for `outputs`; the lower panel over `ratio` (GENERATOR or NOMINAL; by
    default the generator for one report without predictions, else the
    nominal, whose data the predictions are then divided by)."""
    outputs = frozenset(outputs)
    if ratio is None:
        ratio = GENERATOR if len(reports) == 1 and not predictions else NOMINAL
    if ratio not in RATIOS:
        raise ValueError(f"ratio over {ratio!r}")
    labels = tuple(label for label, _ in reports)
    texts = tuple(report for _, report in reports)
    notes = _Notes()
    drawn = tuple(_drawn(notes, texts, i, nominal, ratio, FIGURE in outputs) for i in range(len(texts)))
    band = [_relative_errors(b) for b in texts[nominal].bins]
    rows = tuple((label, str(b.number), str(b.xp_low), str(b.xp_high), *(b[c].text for c in COLUMNS))
                 for label, report in zip(labels, texts) for b in report.bins)
    if TABLE in outputs:
        for i, report in enumerate(texts):
            for b in report.bins:
                for c in COLUMNS:
                    if (why := _missing(b[c])) is not None:
                        notes.add(i, report, b, c, why, "an empty cell in the table" if b[c].value is None
                                  else "as printed in the table")
    points = {}
    for i, (label, report) in enumerate(zip(labels, texts)):
        for columns in RECORD_POINTS:
            points[(i, columns[0])] = tuple(_record_point(notes, i, label, report, b, columns, RECORD in outputs)
                                            for b in report.bins)
    numbers = [b.number for b in texts[nominal].bins]
    divisor = drawn[nominal].frag if ratio == NOMINAL else drawn[nominal].ger
    shown_predictions = tuple(_prediction_drawn(p, numbers, divisor) for p in predictions)
    # A prediction's rows: its value as frag and its error as frag_stat,
    # in the shortest text that reads back to the same number.
    at = {c: i for i, c in enumerate(COLUMNS)}
    for p in predictions:
        values, down, up = bin_values(p, numbers)
        for b, v, d, u in zip(texts[nominal].bins, values, down, up):
            cells = [""] * len(COLUMNS)
            cells[at["frag"]], cells[at["frag_stat"]] = repr(v), repr(max(d, u))
            rows += ((p.label, str(b.number), str(b.xp_low), str(b.xp_high), *cells),)
    return Plan(labels, texts, nominal, ratio, outputs, notes.notes(), drawn,
                tuple(s for s, _ in band), tuple(t for _, t in band), rows, points, shown_predictions)


def _prediction_drawn(p: Prediction, numbers: Sequence[int], divisor: Sequence[float]) -> PredictionDrawn:
    values, down, up = bin_values(p, numbers)
    top = tuple(v if v > 0 else math.nan for v in values)
    ratio, ratio_down, ratio_up = [], [], []
    for v, d, u, n in zip(values, down, up, divisor):
        usable = math.isfinite(n) and n != 0
        ratio.append(v / n if usable else math.nan)
        ratio_down.append(d / abs(n) if usable else math.nan)
        ratio_up.append(u / abs(n) if usable else math.nan)
    return PredictionDrawn(p.label, top, tuple(down), tuple(up), tuple(ratio), tuple(ratio_down), tuple(ratio_up))


class _Figure:
    """What the figure takes of report `index`: each field without a number
    it can use is noted (when `told`: the figure is drawn) with what the
    figure does instead."""

    def __init__(self, notes: _Notes, reports: Sequence[Report], index: int, nominal: int, told: bool) -> None:
        self.notes, self.told = notes, told
        self.report, self.index = reports[index], index
        self.reference, self.nominal = reports[nominal], nominal

    def note(self, b: Bin, column: str, what: str, effect: str, of_reference: bool = False) -> None:
        if self.told:
            report, index = (self.reference, self.nominal) if of_reference else (self.report, self.index)
            self.notes.add(index, report, b, column, what, effect)

    def missing(self, b: Bin, columns: Sequence[str], effect: str) -> bool:
        """Whether any of the columns has no number, each noted."""
        gone = False
        for c in columns:
            if (why := _missing(b[c])) is not None:
                self.note(b, c, why, effect)
                gone = True
        return gone

    def on_log_axis(self, b: Bin, column: str, what: str) -> float:
        if self.missing(b, (column,), f"a gap in {what}"):
            return math.nan
        value = _number(b[column])
        assert value is not None
        if value <= 0:
            self.note(b, column, f"{b[column].text} (not positive)", f"a gap in {what}, whose axis is logarithmic")
            return math.nan
        return value

    def own(self, column: str) -> list[bool]:
        """Per bin, whether the report draws `column` itself: what is the
        same in every report is drawn once, as the nominal's."""
        if self.index == self.nominal:
            return [True] * len(self.report.bins)
        return _differs(self.report, self.reference, column)

    def top_points(self) -> tuple[list[float], list[float], list[float]]:
        """The fragmentation function, its statistical and total errors."""
        frag, stat, total = [], [], []
        for b in self.report.bins:
            value, s, y = (_number(b[c]) for c in ("frag", "frag_stat", "frag_syst"))
            if self.missing(b, ("frag", "frag_stat", "frag_syst"), "no point in the top panel"):
                value = None
            elif value is not None and value <= 0:
                self.note(b, "frag", f"{b['frag'].text} (not positive)",
                          "no point in the top panel, whose axis is logarithmic")
                value = None
            shown = value is not None and s is not None and y is not None
            frag.append(value if shown else math.nan)
            stat.append(abs(s) if shown else math.nan)
            total.append(math.hypot(s, y) if shown else math.nan)
        return frag, stat, total

    def over_generator(self, mc_own: Sequence[bool]) -> tuple[list[float], list[float], list[float], list[float]]:
        """The lower panel over the generator: data over generator with the
        data's relative errors, and MC over generator."""
        ratios, stat, total, mc_ratio = [], [], [], []
        for b, own in zip(self.report.bins, mc_own):
            value = math.nan if self.missing(b, ("dar_over_ger",), "no point in the lower panel") \
                else _number(b["dar_over_ger"])
            if value == value and self.missing(b, ("rate", "rate_stat", "rate_syst"), "no error bars in the lower panel"):
                s = t = math.nan
            else:
                s, t = _relative_errors(b)
            ratios.append(value)
            stat.append(abs(value) * s)
            total.append(abs(value) * t)
            gone = own and self.missing(b, ("mcr_over_ger",), "a gap in the MC's step of the lower panel")
            mc_ratio.append(math.nan if gone or not own else _number(b["mcr_over_ger"]))
        return ratios, stat, total, mc_ratio

    def over_nominal(self, mc_own: Sequence[bool], variations: bool) -> tuple[list[float], list[float]]:
        """The lower panel over the nominal: the data and the MC over the
        nominal's (the nominal itself is the line at 1, its errors the
        bands)."""
        ratios, mc_ratio = [], []
        for b, n, own in zip(self.report.bins, self.reference.bins, mc_own):
            if self.index == self.nominal:
                self.missing(b, ("rate", "rate_stat", "rate_syst"), "no error band in the lower panel")
                if variations:
                    self.missing(b, ("dar",), "no ratio to the nominal in the lower panel")
                    if _number(b["dar"]) == 0:
                        self.note(b, "dar", f"{b['dar'].text} (zero)", "no ratio to the nominal in the lower panel")
                ratios.append(math.nan)
                mc_ratio.append(math.nan)
                continue
            gone = self.missing(b, ("dar",), "no ratio to the nominal in the lower panel")
            ratios.append(math.nan if gone else _ratio(_number(b["dar"]), _number(n["dar"])))
            if not own:
                mc_ratio.append(math.nan)
                continue
            gone = self.missing(b, ("mcr",), "a gap in the MC's step of the lower panel")
            if _missing(n["mcr"]) is not None or _number(n["mcr"]) == 0:
                what = _missing(n["mcr"]) or f"{n['mcr'].text} (zero)"
                self.note(n, "mcr", what, "a gap in the MC's steps of the lower panel", of_reference=True)
            mc_ratio.append(math.nan if gone else _ratio(_number(b["mcr"]), _number(n["mcr"])))
        return ratios, mc_ratio


def _drawn(notes: _Notes, reports: Sequence[Report], index: int, nominal: int, ratio: str, told: bool) -> Drawn:
    """What the figure draws of report `index`; its notes added if `told`
    (the figure is drawn)."""
    f = _Figure(notes, reports, index, nominal, told)
    frag, stat, total = f.top_points()
    ger_own, mcr_own = f.own("ger"), f.own("mcr")
    ger = [f.on_log_axis(b, "ger", "the generator's step of the top panel") if own else math.nan
           for b, own in zip(f.report.bins, ger_own)]
    mcr = [f.on_log_axis(b, "mcr", "the MC's step of the top panel") if own else math.nan
           for b, own in zip(f.report.bins, mcr_own)]
    if ratio == GENERATOR:
        mc_own = f.own("mcr_over_ger")
        ratios, ratio_stat, ratio_total, mc_ratio = f.over_generator(mc_own)
    else:
        mc_own = [own and index != nominal for own in mcr_own]
        ratios, mc_ratio = f.over_nominal(mc_own, len(reports) > 1)
        ratio_stat = ratio_total = [math.nan] * len(ratios)
    return Drawn(tuple(frag), tuple(stat), tuple(total), tuple(ger), tuple(mcr), any(ger_own), any(mcr_own),
                 tuple(ratios), tuple(ratio_stat), tuple(ratio_total), tuple(mc_ratio), any(mc_own))


def _record_point(notes: _Notes, index: int, label: str, report: Report, b: Bin, columns: Sequence[str],
                  told: bool) -> RecordPoint:
    """The record's point of bin `b` for `columns` (value, stat., syst.);
    its notes added if `told` (the record is written)."""
    value, *errors = columns
    if (why := _missing(b[value])) is not None:
        if told:
            notes.add(index, report, b, value, why, "'-' in the record")
        return RecordPoint(None, ())
    given = []
    for c in errors:
        if (why := _missing(b[c])) is not None:
            if told:
                notes.add(index, report, b, c, why, "left out of its point in the record")
        else:
            given.append((c, Decimal(b[c].text).copy_abs()))
    if given and not any(size for _, size in given):
        if told:
            zeros = " and ".join(f"{c} {b[c].text}" for c, _ in given)
            line = b[given[0][0]].line
            notes.extra.append(((index, line, COLUMNS.index(given[0][0])), Note(
                report.source, line,
                f"bin {b.number}, report '{shown(label, WIDTH)}': {zeros} (all zero); the record gives this point no errors")))
        given = []
    return RecordPoint(Decimal(b[value].text), tuple(given))


def ratio_range(plan: Plan) -> tuple[float, float]:
    """The lower panel's range: around 1, holding every ratio (and over the
    generator, every error bar) with some room; over the nominal, as narrow
    as the shifts allow, so that a shift of 1% is seen, or as the nominal's
    total errors where there is nothing to compare."""
    values = [v for d in plan.drawn for v in (*d.ratio, *d.mc_ratio)]
    values += [v for p in plan.predictions for r, lo, hi in zip(p.ratio, p.ratio_down, p.ratio_up) for v in (r - lo, r + hi)]
    if plan.ratio == GENERATOR:
        values += [v + s * e for d in plan.drawn for v, e in zip(d.ratio, d.ratio_total) for s in (-1, 1)]
        floor = 0.05
    elif plan.variations or plan.predictions:
        floor = MIN_HALF_RANGE
    else:
        values += [1 + t for t in plan.band_total]
        floor = MIN_HALF_RANGE
    spread = max((abs(v - 1.0) for v in values if math.isfinite(v)), default=0.0)
    half = max(1.3 * spread, floor)
    return 1.0 - half, 1.0 + half

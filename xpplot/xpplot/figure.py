"""The figure: the corrected fragmentation function of one or more xprates
reports against xp, with the generator and MC cross-sections for comparison;
below, each report over the nominal (the first report, or the one named) with
the nominal's errors as bands around 1, or each over its generator.  What is
drawn and what is left out is the plan's (plan.py); this draws it."""

from __future__ import annotations

import dataclasses
import io
import math
import warnings
from typing import Any, BinaryIO, Sequence

import matplotlib
import numpy
from matplotlib import cbook
from matplotlib.axes import Axes
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.legend import Legend
from matplotlib.lines import Line2D
from matplotlib.mathtext import MathTextParser
from matplotlib.patches import Patch
from matplotlib.ticker import FixedLocator, FuncFormatter, LogLocator, NullFormatter, NullLocator

from .plan import NOMINAL, Plan, ratio_range
from .report import Bin

# Okabe-Ito colours, told apart with the common colour-vision deficiencies.
BLACK = "#000000"
BLUE = "#0072B2"
VERMILLION = "#D55E00"
GREEN = "#009E73"
PURPLE = "#CC79A7"
ORANGE = "#E69F00"
SKY = "#56B4E9"
VARIATION_COLOURS = (BLUE, VERMILLION, GREEN, PURPLE, ORANGE, SKY)
# The generators' predictions: Paul Tol's muted colours, none of the above.
PREDICTION_COLOURS = ("#882255", "#117733", "#332288", "#999933", "#44AA99", "#AA4499")
PREDICTION_BAND_ALPHA = 0.25
REPORT_MARKERS = ("o", "s", "^", "v", "D", "P", "X")
# Filled markers first, then open ones.
REPORT_FILLS = ("full", "none")

# The bands of the nominal's errors in the lower panel over the nominal.
DARK_GREY = "0.78"
LIGHT_GREY = "0.9"
# The arrows and half-widths of bands wider than the panel's range.
BAND_MARK = "0.3"

# The quantity of the top panel, named as the README and the record name it.
Y_LABEL = r"$1/\sigma\,d\sigma/dx_{p}$"

# The points of the reports in a bin: at most this fraction of the bin's
# width (on the logarithmic axis) apart in all, and this far apart at most.
SPREAD = 0.6
STEP = 0.1

# The legend of the reports stays in the top panel's upper right corner up to
# this many reports, and while it is at most this wide (inches, about half
# the panel); else it goes beside the panel, in columns of at most
# LEGEND_ROWS entries, and the figure is widened to hold it.
LEGEND_INSIDE = 6
LEGEND_INSIDE_WIDTH = 3.0
LEGEND_ROWS = 12

STYLE = {
    "font.size": 13,
    "axes.labelsize": 15,
    "xtick.labelsize": 13,
    "ytick.labelsize": 13,
    "legend.fontsize": 11.5,
    "legend.title_fontsize": 12,
    "legend.frameon": False,
    "xtick.direction": "in",
    "ytick.direction": "in",
    "xtick.top": True,
    "ytick.right": True,
    "xtick.major.size": 6,
    "ytick.major.size": 6,
    "ytick.minor.size": 3,
    "axes.linewidth": 1.0,
    # Fixed ids and no date, so that the same reports give the same SVG.
    "svg.hashsalt": "xpplot",
    "svg.fonttype": "path",
}

DPI = 150
# The thumbnail of the figure in a HEPData record: some 240 pixels wide,
# the size HEPData shows beside a table.
THUMBNAIL_DPI = 32
SIZE = (7.5, 6.5)  # inches
METADATA = {"png": {"Software": None}, "svg": {"Date": None}, "pdf": {"CreationDate": None}}


class DrawingError(Exception):
    """A figure matplotlib cannot lay out or draw."""


# What matplotlib warns when the labels leave the axes no room.
_COLLAPSED = "constrained_layout not applied"


def render(plan: Plan, out: BinaryIO, fmt: str, dpi: float = DPI) -> list[str]:
    """Draw the plan's reports and write the figure to `out` in `fmt`, a
    raster at `dpi` dots per inch; returns matplotlib's warnings, each once.
    Raises DrawingError where the labels keep matplotlib from laying out or
    drawing it; any other failure is a fault, raised as it is."""
    with warnings.catch_warnings(record=True) as caught, matplotlib.rc_context(STYLE):
        warnings.simplefilter("always")
        warnings.simplefilter("ignore", DeprecationWarning)
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        try:
            figure = draw(plan)
            figure.savefig(out, format=fmt, dpi=dpi, metadata=METADATA[fmt])
        except DrawingError:
            raise
        except Exception as e:  # RecursionError and the backends' RuntimeError among them
            if not _drawn_without_labels(plan, fmt, dpi):
                raise
            raise DrawingError(_reason(e)) from None
    notes = list(dict.fromkeys(str(w.message) for w in caught))
    for note in notes:
        if note.startswith(_COLLAPSED):
            if not _drawn_without_labels(plan, fmt, dpi):
                raise RuntimeError(f"matplotlib cannot lay out the figure, not even with plain labels: {note}")
            raise DrawingError("the labels leave the axes no room")
    return notes


def _drawn_without_labels(plan: Plan, fmt: str, dpi: float) -> bool:
    """Whether the figure draws, and is laid out, with plain stand-in
    labels: then its labels are what failed."""
    stand_in = dataclasses.replace(plan, labels=tuple(f"report {i + 1}" for i in range(len(plan.labels))))
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            draw(stand_in).savefig(io.BytesIO(), format=fmt, dpi=dpi, metadata=METADATA[fmt])
    except Exception:
        return False
    return not any(str(w.message).startswith(_COLLAPSED) for w in caught)


def _reason(e: BaseException) -> str:
    """The last line of an exception's message, which says what failed."""
    lines = [line.strip() for line in str(e).splitlines() if line.strip()]
    return lines[-1] if lines else type(e).__name__


def check_label(label: str, fmt: str) -> str | None:
    """Why matplotlib cannot draw `label` in the legend of a figure in
    `fmt`, or None if it can."""
    if cbook.is_math_text(label):
        try:
            MathTextParser("path").parse(label)
        except Exception as e:  # ValueError, or RecursionError for deep nesting
            return f"matplotlib cannot draw it as mathematics: {_reason(e)}"
    # Drawn alone at the legend's size: some labels fail only there, as one
    # too wide for the PNG rasteriser.  Its missing glyphs are told when the
    # figure is drawn.  What fails as well for a plain label is no fault of
    # this one's, and is raised as it is.
    try:
        width = _drawn_alone(label, fmt)
    except Exception as e:
        _drawn_alone("report", fmt)
        return f"matplotlib cannot draw it: {_reason(e)}"
    if width > SIZE[0]:
        return f"too long: {width:.1f} inches wide in the legend, wider than the figure ({SIZE[0]:g} inches)"
    return None


def _drawn_alone(label: str, fmt: str) -> float:
    """The width in inches of `label` drawn alone at the legend's size in a
    figure in `fmt`."""
    with warnings.catch_warnings(), matplotlib.rc_context(STYLE):
        warnings.simplefilter("ignore")
        figure = Figure(figsize=(1, 1), dpi=DPI)
        text = figure.text(0, 0, label, fontsize=matplotlib.rcParams["legend.fontsize"])
        figure.draw_without_rendering()
        width = text.get_window_extent().width / figure.dpi
        figure.savefig(io.BytesIO(), format=fmt, dpi=DPI)
    return width


def _style(index: int) -> tuple[str, str, str]:
    """The colour, marker and fill of report `index` of the figure: the
    first (the nominal) black, full circles; the next ones in the other
    colours, the colours and the markers going round together, the markers
    one step further on each round, so that no two of the first
    1 + 6 x 7 x 2 = 85 reports share all three."""
    if index == 0:
        return BLACK, REPORT_MARKERS[0], REPORT_FILLS[0]
    turn, colour = divmod(index - 1, len(VARIATION_COLOURS))
    fill = REPORT_FILLS[(turn // len(REPORT_MARKERS)) % len(REPORT_FILLS)]
    return VARIATION_COLOURS[colour], REPORT_MARKERS[(colour + 1 + turn) % len(REPORT_MARKERS)], fill


def _legend(ax: Axes, handles: Sequence[object], labels: Sequence[str], beside: bool, **options: object) -> Legend:
    """A legend of the axes, in its upper right corner or beside it in
    columns.  matplotlib leaves out of a legend the entries whose label
    begins with '_': the entries are made with stand-in labels, then given
    their labels as they are."""
    if beside:
        columns = math.ceil(len(handles) / LEGEND_ROWS)
        place: dict[str, object] = {"loc": "upper left", "bbox_to_anchor": (1.02, 1.0), "borderaxespad": 0.0,
                                    "ncols": columns}
    else:
        place = {"loc": "upper right"}
    legend = ax.legend(handles, [f"entry {i}" for i in range(len(labels))], alignment="left", **place, **options)
    for text, label in zip(legend.get_texts(), labels):
        text.set_text(label)
    return legend


def _width(figure: Figure, legend: Legend) -> float:
    """The legend's width in inches, which does not depend on the layout."""
    return legend.get_window_extent(figure.canvas.get_renderer()).width / figure.dpi


def _place_legend(figure: Figure, ax: Axes, handles: Sequence[object], labels: Sequence[str], inside: bool = True,
                  **options: object) -> Legend:
    """The legend of the reports: in the upper right corner of `ax` while
    there are few and it is narrow (and `inside` allows it); else beside it,
    the figure widened by the legend's width so that the axes keep theirs."""
    if inside and len(handles) <= LEGEND_INSIDE:
        legend = _legend(ax, handles, labels, False, **options)
        if _width(figure, legend) <= LEGEND_INSIDE_WIDTH:
            return legend
        legend.remove()
    legend = _legend(ax, handles, labels, True, **options)
    # The legend, the gap before it and a margin after it.
    figure.set_size_inches(SIZE[0] + _width(figure, legend) + 0.3, SIZE[1])
    # Labels of many lines can still make it taller than the figure.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # those of the layout come again when the figure is drawn
        figure.draw_without_rendering()
    extent, room = legend.get_window_extent(), figure.bbox.padded(1)
    if not (room.contains(extent.x0, extent.y0) and room.contains(extent.x1, extent.y1)):
        raise DrawingError("the legend does not fit in the figure")
    return legend


def offsets(count: int, nominal: int) -> list[float]:
    """The place of each report's points within a bin, as a fraction of the
    bin's width on the logarithmic axis from its centre: the nominal at the
    centre, the variations in their order from left to right around it, at
    most SPREAD of the width apart in all."""
    variations = [i for i in range(count) if i != nominal]
    left = len(variations) // 2
    right = len(variations) - left
    step = min(SPREAD / 2 / max(left, right, 1), STEP)
    places = [0.0] * count
    for k, i in enumerate(variations):
        places[i] = (k - left) * step if k < left else (k - left + 1) * step
    return places


def _styles(plan: Plan) -> list[tuple[str, str, str]]:
    """The colour, marker and fill of each report: the nominal's is the
    first (black), the variations' the next ones in their order."""
    styles = [_style(0)] * len(plan.reports)
    for k, i in enumerate(plan.variations):
        styles[i] = _style(k + 1)
    return styles


def _x(bins: Sequence[Bin], place: float) -> list[float]:
    """The x of the points at `place` (see offsets) in each bin."""
    return [b.centre * (float(b.xp_high) / float(b.xp_low)) ** place for b in bins]


def _band(ax: Axes, edges: Sequence[float], half: Sequence[float], colour: str, gid: str) -> None:
    """A band of half-width `half` around 1 over each bin, none where it is NaN."""
    x = [e for pair in zip(edges[:-1], edges[1:]) for e in pair]
    h = numpy.ma.masked_invalid([v for v in half for _ in (0, 1)])
    ax.fill_between(x, 1 - h, 1 + h, color=colour, linewidth=0, zorder=1, gid=gid)


def _beyond(ax: Axes, bins: Sequence[Bin], stat: Sequence[float], total: Sequence[float], limit: float) -> bool:
    """In each bin whose band is wider than the panel's range (half-width
    `limit`), at the panel's edges an arrow and the bands' half-widths in
    percent: the total's at the foot, the statistical one's at the head
    where it too is wider.  At the bin's centre, where the nominal stands
    and no variation, in the margin the range leaves around the shifts.
    Whether there is one."""
    shown = False
    place = ax.get_xaxis_transform()
    for b, s, t in zip(bins, stat, total):
        if not (math.isfinite(t) and t > limit):
            continue
        # Arrows and the names of the bands: not the variations' markers,
        # and one band's size each, not an error up and down.
        # On two lines, to stand within the narrow bins.
        head = f"\u2191 stat.\n\u00b1{100 * s:.2g}%" if math.isfinite(s) and s > limit else "\u2191"
        ax.text(b.centre, 0.985, head, transform=place, ha="center", va="top", fontsize=8.5, color=BAND_MARK,
                zorder=6, gid="xpplot-band-beyond-stat")
        ax.text(b.centre, 0.015, f"\u00b1{100 * t:.2g}%\ntotal \u2193", transform=place, ha="center", va="bottom",
                fontsize=8.5, color=BAND_MARK, zorder=6, gid="xpplot-band-beyond-total")
        shown = True
    return shown


def _predictions(plan: Plan, top: Axes, bottom: Axes, edges: Sequence[float]) -> list[tuple[object, str]]:
    """Each prediction as a step line with its error band, in a colour of
    its own: over the data in the top panel, and divided by what the lower
    panel divides by in the lower one.  Their legend entries."""
    entries: list[tuple[object, str]] = []
    for k, p in enumerate(plan.predictions):
        colour = PREDICTION_COLOURS[k % len(PREDICTION_COLOURS)]
        style = {"linewidth": 1.8, "linestyle": ("-", (0, (1, 1)), (0, (3, 1, 1, 1)))[(k // len(PREDICTION_COLOURS)) % 3]}
        for ax, value, down, up, name in ((top, p.value, p.down, p.up, "frag"),
                                          (bottom, p.ratio, p.ratio_down, p.ratio_up, "ratio")):
            v = numpy.array(value, dtype=float)
            ax.stairs(v + numpy.array(up), edges, baseline=v - numpy.array(down), fill=True, color=colour,
                      alpha=PREDICTION_BAND_ALPHA, linewidth=0, zorder=1.8, gid=f"xpplot-prediction-{name}-band-{k}")
            ax.stairs(v, edges, baseline=None, color=colour, zorder=4, gid=f"xpplot-prediction-{name}-{k}", **style)
        handle = (Patch(color=colour, alpha=PREDICTION_BAND_ALPHA, linewidth=0), Line2D([], [], color=colour, **style))
        entries.append((handle, p.label))
    if plan.predictions:
        # The logarithmic axis spans what is drawn but the predictions'
        # bands, which may reach zero: those are cut at its foot.
        values = [v for d in plan.drawn for v in (*(f - t for f, t in zip(d.frag, d.frag_total)),
                                                  *(f + t for f, t in zip(d.frag, d.frag_total)), *d.ger, *d.mcr)]
        values += [v for p in plan.predictions for v in p.value]
        shown = [v for v in values if math.isfinite(v) and v > 0]
        if shown:
            top.set_ylim(min(shown) / 1.6, max(shown) * 1.6)
    return entries


@dataclasses.dataclass(frozen=True)
class _Steps:
    """The styles of the generator's and the MC's steps: the nominal's (for
    one report a colour per quantity; for several, greys the reports share)
    and those of a variation's own, in its colour."""

    gen: dict[str, Any]
    mc: dict[str, Any]
    own_gen: dict[str, Any]
    own_mc: dict[str, Any]


def _steps(single: bool) -> _Steps:
    return _Steps(gen={"color": BLUE if single else "0.62", "linewidth": 3.4},
                  mc={"color": VERMILLION if single else "0.15", "linewidth": 1.6, "linestyle": (0, (5, 2.5))},
                  own_gen={"linewidth": 1.5}, own_mc={"linewidth": 1.5, "linestyle": (0, (5, 2.5))})


def _report(plan: Plan, index: int, top: Axes, bottom: Axes, edges: Sequence[float], steps: _Steps,
            style: tuple[str, str, str], place: float) -> object:
    """Report `index` in both panels: its data, and its generator's and
    MC's steps where they are its own.  Its legend handle."""
    d, (colour, marker, fill) = plan.drawn[index], style
    x = _x(plan.reports[index].bins, place)
    nominal = index == plan.nominal
    front = 10 if nominal else 5
    # The variations' markers smaller where many share a bin.
    small = 5.5 if len(plan.reports) <= 8 else 4.5
    if nominal:
        # The total error, then the statistical error with caps and the
        # marker; no horizontal bar, which would read as a step.
        top.errorbar(x, d.frag, yerr=d.frag_total, fmt="none", ecolor=colour, elinewidth=1.3, capsize=0, zorder=front)
        inner = top.errorbar(x, d.frag, yerr=d.frag_stat, fmt=marker, color=colour, fillstyle=fill, markersize=6.5,
                             elinewidth=1.3, capsize=3.5, capthick=1.3, zorder=front + 1)
        inner[0].set_gid(f"xpplot-frag-{index}")
        handle: object = inner
    else:
        # A variation as its marker, beside the nominal.
        (handle,) = top.plot(x, d.frag, linestyle="none", marker=marker, color=colour, fillstyle=fill,
                             markersize=small, zorder=front, gid=f"xpplot-frag-{index}")
    if d.own_ger:
        top.stairs(d.ger, edges, baseline=None, zorder=2 if nominal else 2.5, gid=f"xpplot-ger-{index}",
                   **(steps.gen if nominal else {**steps.own_gen, "color": colour}))
    if d.own_mcr:
        top.stairs(d.mcr, edges, baseline=None, zorder=3 if nominal else 3.5, gid=f"xpplot-mcr-{index}",
                   **(steps.mc if nominal else {**steps.own_mc, "color": colour}))

    if plan.ratio == NOMINAL:
        if not nominal:
            bottom.plot(x, d.ratio, linestyle="none", marker=marker, color=colour, fillstyle=fill, markersize=small,
                        zorder=front, gid=f"xpplot-ratio-{index}")
        if d.own_mc_ratio:
            bottom.stairs(d.mc_ratio, edges, baseline=None, color=colour, zorder=3, gid=f"xpplot-mc-ratio-{index}",
                          **steps.own_mc)
        return handle
    # Over the generator: data over generator with the data's relative
    # errors, drawn as above, and MC over generator.
    for size, caps in ((d.ratio_total, 0.0), (d.ratio_stat, 3.0)):
        bottom.errorbar(x, d.ratio, yerr=size, fmt="none", ecolor=colour, elinewidth=1.3, capsize=caps,
                        capthick=1.3, zorder=front)
    bottom.plot(x, d.ratio, linestyle="none", marker=marker, color=colour, fillstyle=fill,
                markersize=6.5 if nominal else small, zorder=front + 1, gid=f"xpplot-dar-over-ger-{index}")
    if d.own_mc_ratio:
        bottom.stairs(d.mc_ratio, edges, baseline=None, zorder=3, gid=f"xpplot-mcr-over-ger-{index}",
                      **(steps.mc if nominal else {**steps.own_mc, "color": colour}))
    return handle


def _reference(plan: Plan, bottom: Axes, edges: Sequence[float], steps: _Steps) -> tuple[list[object], list[str]]:
    """What the lower panel divides by, at 1: over the nominal its line and
    its error bands, named past the panel's edges where wider; over the
    generator its line.  The bands' legend entries."""
    if plan.ratio != NOMINAL:
        bottom.axhline(1.0, zorder=1.5, color=steps.gen["color"], linewidth=1.2)
        return [], []
    _band(bottom, edges, plan.band_total, LIGHT_GREY, "xpplot-band-total")
    _band(bottom, edges, plan.band_stat, DARK_GREY, "xpplot-band-stat")
    bottom.axhline(1.0, color=BLACK, linewidth=1.2, zorder=4, gid="xpplot-nominal")
    bands: list[object] = [Patch(color=DARK_GREY), Patch(color=LIGHT_GREY)]
    labels = ["nominal: stat. error", "nominal: stat. \u2295 syst. error"]
    low, high = ratio_range(plan)
    if _beyond(bottom, plan.reports[plan.nominal].bins, plan.band_stat, plan.band_total, (high - low) / 2):
        bands.append(Line2D([], [], linestyle="none"))
        labels.append("\u2191\u2193 band past the edge: its half-width")
    return bands, labels


def _axes(plan: Plan, top: Axes, bottom: Axes, edges: Sequence[float]) -> None:
    """The scales, ticks, ranges and labels of both panels."""
    top.set_yscale("log")
    # Plain numbers at 1, 2 and 5 times the powers of ten: easier to read
    # off a slide than powers of ten alone.
    top.yaxis.set_major_locator(LogLocator(subs=(1.0, 2.0, 5.0)))
    top.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    top.yaxis.set_minor_formatter(NullFormatter())
    top.set_ylabel(Y_LABEL)
    top.tick_params(labelbottom=False)
    # A logarithmic xp axis, ticked at the bin edges, gives the narrow low
    # bins room.
    for ax in (top, bottom):
        ax.set_xscale("log")
        ax.set_xlim(edges[0], edges[-1])
        ax.xaxis.set_major_locator(FixedLocator(edges))
        ax.xaxis.set_minor_locator(NullLocator())
        ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    bottom.set_ylim(ratio_range(plan))
    bottom.set_xlabel("$x_p$")
    single = len(plan.reports) == 1
    bottom.set_ylabel(("ratio to\ndata" if single else "ratio to\nnominal") if plan.ratio == NOMINAL
                      else "ratio to\ngenerator")


def _legends(plan: Plan, figure: Figure, top: Axes, bottom: Axes, data: dict[int, object], steps: _Steps,
             styles: Sequence[tuple[str, str, str]], predictions: Sequence[tuple[object, str]],
             bands: Sequence[object], band_labels: Sequence[str]) -> None:
    """The legends, placed on the finished axes.  That of the reports is the
    axes' own, which the layout makes room for where it is beside them; the
    other is an artist of the axes, in its corner."""
    lines: list[object] = [Line2D([], [], **steps.gen), Line2D([], [], **steps.mc)]
    line_labels = ["generator, bias-corrected", "MC, bias-corrected"]
    for kind, style, name in (("ger", steps.own_gen, "generator"), ("mcr", steps.own_mc, "MC")):
        own = [i for i in plan.variations if getattr(plan.drawn[i], f"own_{kind}")]
        if own:
            line_labels[0 if kind == "ger" else 1] += ": nominal"
            lines.append(Line2D([], [], color=styles[own[0]][0], **style))
            line_labels.append(f"{name} of a variation, in its colour")
    for handle, label in predictions:
        lines.append(handle)
        line_labels.append(label)
    if bands:
        # The bands' legend by the panel they stand in, under its axis.
        bottom.legend(bands, band_labels, loc="upper center", bbox_to_anchor=(0.5, -0.38), ncols=2,
                      fontsize=10, handlelength=1.6, columnspacing=1.2, borderaxespad=0.0)
    if len(plan.reports) == 1:
        # The predictions' steps and bands fill the panel: their legend beside it.
        _place_legend(figure, top, [data[0], *lines],
                      ["data, corrected:\nstat. and stat. \u2295 syst. errors", *line_labels],
                      inside=not plan.predictions, title=plan.labels[0])
    else:
        top.add_artist(top.legend(lines, line_labels, loc="lower left"))
        order = [plan.nominal, *plan.variations]
        _place_legend(figure, top, [data[i] for i in order], [plan.labels[i] for i in order],
                      inside=not plan.predictions, title="data, corrected")


def draw(plan: Plan) -> Figure:
    """The figure of the plan: the fragmentation function over x_p in the
    top panel, the ratios in the lower one."""
    figure = Figure(figsize=SIZE, layout="constrained")
    FigureCanvasAgg(figure)  # a renderer to measure the legend with
    top, bottom = figure.subplots(2, 1, sharex=True,
                                  gridspec_kw={"height_ratios": (2.4, 1.3) if plan.ratio == NOMINAL else (3, 1)})
    figure.get_layout_engine().set(h_pad=0.04, hspace=0.0)
    bins = plan.reports[plan.nominal].bins
    edges = [float(bins[0].xp_low)] + [float(b.xp_high) for b in bins]
    steps = _steps(len(plan.reports) == 1)
    styles = _styles(plan)
    places = offsets(len(plan.reports), plan.nominal)
    # The variations first, the nominal last and in front.
    data = {index: _report(plan, index, top, bottom, edges, steps, styles[index], places[index])
            for index in [*plan.variations, plan.nominal]}
    predictions = _predictions(plan, top, bottom, edges)
    bands, band_labels = _reference(plan, bottom, edges, steps)
    _axes(plan, top, bottom, edges)
    figure.align_ylabels((top, bottom))
    _legends(plan, figure, top, bottom, data, steps, styles, predictions, bands, band_labels)
    return figure

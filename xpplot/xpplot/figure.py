"""The figure: the corrected fragmentation function of one or more xprates
reports against xp, with the generator and MC cross-sections for comparison,
and their ratios to the generator below."""

from __future__ import annotations

import io
import math
import warnings
from typing import BinaryIO, Sequence

import matplotlib
from matplotlib import cbook
from matplotlib.axes import Axes
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.legend import Legend
from matplotlib.lines import Line2D
from matplotlib.mathtext import MathTextParser
from matplotlib.ticker import FixedLocator, FuncFormatter, LogLocator, NullFormatter, NullLocator

from .report import Bin, Report

FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}

# Okabe-Ito colours, told apart with the common colour-vision deficiencies.
BLACK = "#000000"
BLUE = "#0072B2"
VERMILLION = "#D55E00"
GREEN = "#009E73"
PURPLE = "#CC79A7"
ORANGE = "#E69F00"
SKY = "#56B4E9"
REPORT_COLOURS = (BLACK, BLUE, VERMILLION, GREEN, PURPLE, ORANGE, SKY)
REPORT_MARKERS = ("o", "s", "^", "v", "D", "P", "X")
# Filled markers first, then open ones.
REPORT_FILLS = ("full", "none")

# The columns drawn on the logarithmic axis, where a value that is not
# positive has no place.
LOG_COLUMNS = ("frag", "ger", "mcr")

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


def render(reports: Sequence[tuple[str, Report]], out: BinaryIO, fmt: str, dpi: float = DPI) -> list[str]:
    """Draw the labelled reports and write the figure to `out` in `fmt`, a
    raster at `dpi` dots per inch; returns matplotlib's warnings, each once.
    Raises DrawingError where matplotlib fails to lay out or draw it."""
    with warnings.catch_warnings(record=True) as caught, matplotlib.rc_context(STYLE):
        warnings.simplefilter("always")
        warnings.simplefilter("ignore", DeprecationWarning)
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        try:
            figure = draw(reports)
            figure.savefig(out, format=fmt, dpi=dpi, metadata=METADATA[fmt])
        except Exception as e:  # RecursionError and the backends' RuntimeError among them
            raise DrawingError(_reason(e)) from None
    notes = list(dict.fromkeys(str(w.message) for w in caught))
    for note in notes:
        if note.startswith(_COLLAPSED):
            raise DrawingError("the labels leave the axes no room")
    return notes


def _reason(e: BaseException) -> str:
    """The last line of an exception's message, which says what failed."""
    lines = [line.strip() for line in str(e).splitlines() if line.strip()]
    return lines[-1] if lines else type(e).__name__


def _value(b: Bin, column: str) -> float:
    """The number, or NaN (a gap in a line, no point) where the field holds
    asterisks or is not finite."""
    field = b[column]
    return field.value if field.finite and field.value is not None else math.nan


def _finite(b: Bin, *columns: str) -> bool:
    return all(b[c].finite for c in columns)


def _on_log_axis(b: Bin, column: str) -> float:
    """The number where the logarithmic axis can show it, else NaN."""
    value = _value(b, column)
    return value if value > 0 else math.nan


def off_the_log_axis(report: Report) -> list[tuple[Bin, str]]:
    """The bin and column of each finite number of the top panel that is
    zero or negative, which its logarithmic axis cannot show."""
    return [(b, c) for b in report.bins for c in LOG_COLUMNS if b[c].finite and _value(b, c) <= 0]


def _relative_errors(b: Bin) -> tuple[float, float]:
    """The relative statistical and total (stat. and syst. in quadrature)
    error of the corrected data in bin `b`.  Taken from its rate, which has
    the same relative errors as its fragmentation function but more
    significant digits in the high bins (0.0235 0.0014 against 0.047 0.003).
    An error is a size: a negative rate prints its errors negative too."""
    rate = abs(_value(b, "rate"))
    stat, syst = abs(_value(b, "rate_stat")), abs(_value(b, "rate_syst"))
    return stat / rate, math.hypot(stat, syst) / rate


def _with_errors(b: Bin) -> bool:
    return _finite(b, "rate", "rate_stat", "rate_syst") and _value(b, "rate") != 0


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
    # figure is drawn.
    with warnings.catch_warnings(), matplotlib.rc_context(STYLE):
        warnings.simplefilter("ignore")
        figure = Figure(figsize=(1, 1), dpi=DPI)
        text = figure.text(0, 0, label, fontsize=matplotlib.rcParams["legend.fontsize"])
        try:
            figure.draw_without_rendering()
            width = text.get_window_extent().width / figure.dpi
            figure.savefig(io.BytesIO(), format=fmt, dpi=DPI)
        except Exception as e:
            return f"matplotlib cannot draw it: {_reason(e)}"
    if width > SIZE[0]:
        return f"too long: {width:.1f} inches wide in the legend, wider than the figure ({SIZE[0]:g} inches)"
    return None


def _edges(report: Report) -> list[float]:
    return [float(report.bins[0].xp_low)] + [float(b.xp_high) for b in report.bins]


def _points(ax: Axes, bins: Sequence[Bin], y: Sequence[float], yerr: Sequence[float] | None, over_bin: bool, **style: object):
    """Markers at the bin centres, with a horizontal bar over each bin if
    `over_bin`."""
    x = [b.centre for b in bins]
    xerr = [[b.centre - float(b.xp_low) for b in bins], [float(b.xp_high) - b.centre for b in bins]] if over_bin else None
    return ax.errorbar(x, y, xerr=xerr, yerr=yerr, **style)


def _ratio_limits(reports: Sequence[tuple[str, Report]]) -> tuple[float, float]:
    """A range around 1 that holds every ratio with some room."""
    ratios = [_value(b, c) for _, r in reports for b in r.bins for c in ("mcr_over_ger", "dar_over_ger")]
    # The data's error bars too.
    for _, r in reports:
        for b in r.bins:
            if _with_errors(b) and b["dar_over_ger"].finite:
                ratio, total = _value(b, "dar_over_ger"), _relative_errors(b)[1]
                ratios += [ratio * (1 - total), ratio * (1 + total)]
    spread = max((abs(v - 1.0) for v in ratios if math.isfinite(v)), default=0.0)
    half = max(1.3 * spread, 0.05)
    return 1.0 - half, 1.0 + half


def _style(index: int) -> tuple[str, str, str]:
    """The colour, marker and fill of report `index`: the colours and the
    markers go round together, the markers one step further on each round,
    so that no two of the first 7 x 7 x 2 = 98 reports share all three."""
    turn, colour = divmod(index, len(REPORT_COLOURS))
    fill = REPORT_FILLS[(turn // len(REPORT_MARKERS)) % len(REPORT_FILLS)]
    return REPORT_COLOURS[colour], REPORT_MARKERS[(colour + turn) % len(REPORT_MARKERS)], fill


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


def _place_legend(figure: Figure, ax: Axes, handles: Sequence[object], labels: Sequence[str],
                  **options: object) -> Legend:
    """The legend of the reports: in the upper right corner of `ax` while
    there are few and it is narrow; else beside it, the figure widened by the
    legend's width so that the axes keep theirs."""
    if len(handles) <= LEGEND_INSIDE:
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


def draw(reports: Sequence[tuple[str, Report]]) -> Figure:
    figure = Figure(figsize=SIZE, layout="constrained")
    FigureCanvasAgg(figure)  # a renderer to measure the legend with
    top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": (3, 1)})
    figure.get_layout_engine().set(h_pad=0.04, hspace=0.0)
    single = len(reports) == 1

    data_handles = []
    for index, (label, report) in enumerate(reports):
        colour, marker, fill = _style(index)
        # One report: a colour per quantity; several: a colour per report,
        # and the quantity told by marker or line style.
        gen_colour, mc_colour = (BLUE, VERMILLION) if single else (colour, colour)
        edges = _edges(report)

        # A point with a field of asterisks, an infinity or a NaN in its value
        # or errors is left out, and one the logarithmic axis cannot show.
        # An error bar has the size of the error, which is printed with the
        # sign of the value.
        full = [b for b in report.bins if _finite(b, "frag", "frag_stat", "frag_syst") and _value(b, "frag") > 0]
        frag = [_value(b, "frag") for b in full]
        stat = [abs(_value(b, "frag_stat")) for b in full]
        total = [math.hypot(_value(b, "frag_stat"), _value(b, "frag_syst")) for b in full]
        # The bin bar and the total error, then the statistical error with
        # caps and the marker.
        _points(top, full, frag, total, True, fmt="none", ecolor=colour, elinewidth=1.3, capsize=0, zorder=4)
        inner = _points(
            top, full, frag, stat, False, fmt=marker, color=colour, fillstyle=fill, markersize=6, elinewidth=1.3,
            capsize=4, capthick=1.3, zorder=5, label=label,
        )
        inner[0].set_gid(f"xpplot-frag-{index}")
        data_handles.append(inner)

        top.stairs([_on_log_axis(b, "ger") for b in report.bins], edges, color=gen_colour, linewidth=2.2,
                   baseline=None, zorder=2, gid=f"xpplot-ger-{index}")
        top.stairs([_on_log_axis(b, "mcr") for b in report.bins], edges, color=mc_colour, linewidth=1.8,
                   linestyle="--", baseline=None, zorder=3, gid=f"xpplot-mcr-{index}")

        # Data over generator with the data's relative errors, drawn as
        # above: the total error, then the statistical error with caps.
        ratio = [b for b in report.bins if b["dar_over_ger"].finite]
        known = [b for b in ratio if _with_errors(b)]
        y = [_value(b, "dar_over_ger") for b in known]
        for which, caps in ((1, 0), (0, 3)):
            size = [abs(v) * _relative_errors(b)[which] for v, b in zip(y, known)]
            _points(bottom, known, y, size, False, fmt="none", ecolor=colour, elinewidth=1.3, capsize=caps,
                    capthick=1.3, zorder=4)
        points = _points(bottom, ratio, [_value(b, "dar_over_ger") for b in ratio], None, True, fmt=marker,
                         color=colour, fillstyle=fill, markersize=6, elinewidth=1.3, zorder=5)
        points[0].set_gid(f"xpplot-dar-over-ger-{index}")
        bottom.stairs([_value(b, "mcr_over_ger") for b in report.bins], edges, color=mc_colour, linewidth=1.8,
                      linestyle="--", baseline=None, zorder=3, gid=f"xpplot-mcr-over-ger-{index}")

    gen_style = {"color": BLUE if single else "0.35", "linewidth": 2.2}
    mc_style = {"color": VERMILLION if single else "0.35", "linewidth": 1.8, "linestyle": "--"}
    bottom.axhline(1.0, zorder=1, **({"color": BLUE, "linewidth": 1.2} if single else {"color": "0.35", "linewidth": 1.0}))

    top.set_yscale("log")
    # Plain numbers at 1, 2 and 5 times the powers of ten: easier to read
    # off a slide than powers of ten alone.
    top.yaxis.set_major_locator(LogLocator(subs=(1.0, 2.0, 5.0)))
    top.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    top.yaxis.set_minor_formatter(NullFormatter())
    top.set_ylabel("corrected rate per unit $x_p$")
    top.tick_params(labelbottom=False)
    # A logarithmic xp axis, ticked at the bin edges, gives the narrow low
    # bins room.
    edges = _edges(reports[0][1])
    for ax in (top, bottom):
        ax.set_xscale("log")
        ax.set_xlim(edges[0], edges[-1])
        ax.xaxis.set_major_locator(FixedLocator(edges))
        ax.xaxis.set_minor_locator(NullLocator())
        ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    bottom.set_ylim(_ratio_limits(reports))
    bottom.set_xlabel("$x_p$")
    bottom.set_ylabel("ratio to\ngenerator")
    figure.align_ylabels((top, bottom))

    # The legends last, placed on the finished axes.  That of the reports
    # is the axes' own, which the layout makes room for where it is beside
    # them; the other is an artist of the axes, in its corner.
    lines = [Line2D([], [], **gen_style), Line2D([], [], **mc_style)]
    line_labels = ["generator, bias-corrected", "MC, bias-corrected"]
    if single:
        _place_legend(figure, top, [data_handles[0], *lines],
                      ["data, corrected:\nstat. and stat. \u2295 syst. errors", *line_labels], title=reports[0][0])
    else:
        top.add_artist(top.legend(lines, line_labels, loc="lower left"))
        _place_legend(figure, top, data_handles, [label for label, _ in reports], title="data, corrected")
    return figure

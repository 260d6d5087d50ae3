"""Drawing: the figure files the command writes, and what it writes beside
them.  Needs matplotlib; without it this exits with status 77, which ctest
shows as a skipped test."""

from __future__ import annotations

import os
import struct
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from support import (EXAMPLE, EXAMPLE_PATH, NEGATIVE, ZERO_BIN, ZERO_ERRORS, main_needing, non_finite, replace_line,
                     run_xpplot, variations)

SVG = "{http://www.w3.org/2000/svg}"


def svg_points(path: Path) -> dict[str, int]:
    """Markers drawn per series (the ids the figure gives them)."""
    root = ET.parse(path).getroot()
    return {g.get("id", ""): len(list(g.iter(f"{SVG}use"))) for g in root.iter(f"{SVG}g")
            if g.get("id", "").startswith(("xpplot-frag-", "xpplot-dar-over-ger-", "xpplot-ratio-"))}


def svg_has(path: Path, gid: str) -> bool:
    return any(g.get("id") == gid and list(g.iter(f"{SVG}path")) for g in ET.parse(path).getroot().iter(f"{SVG}g"))


class Drawing(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def test_example_as_png_svg_and_pdf(self) -> None:
        png, svg, pdf = (self.folder / f"nominal.{ext}" for ext in ("png", "svg", "pdf"))
        for figure in (png, svg, pdf):
            run = run_xpplot("-o", figure, EXAMPLE_PATH)
            self.assertEqual((run.status, run.stdout, run.stderr), (0, "", ""))

        data = png.read_bytes()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (1125, 975))  # 7.5 x 6.5 inches at 150 dpi
        self.assertGreater(len(data), 30_000)

        self.assertEqual(svg_points(svg), {"xpplot-frag-0": 6, "xpplot-dar-over-ger-0": 6})
        for series in ("ger", "mcr", "mcr-over-ger"):
            self.assertTrue(svg_has(svg, f"xpplot-{series}-0"), series)
        self.assertEqual(pdf.read_bytes()[:5], b"%PDF-")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["nominal.pdf", "nominal.png", "nominal.svg"])

    def test_same_reports_same_file(self) -> None:
        for ext in ("svg", "png"):
            first, second = self.folder / f"1.{ext}", self.folder / f"2.{ext}"
            for figure in (first, second):
                self.assertEqual(run_xpplot("-o", figure, EXAMPLE_PATH).status, 0)
            self.assertEqual(first.read_bytes(), second.read_bytes(), ext)

    def test_fields_without_a_number_leave_out_the_point_and_warn(self) -> None:
        bars, point, printed = "no error bars in the lower panel", "no point in the top panel", "as printed in the table"
        cases = [
            # name, report, warnings (line, bin, column, what), frag points, bin 6 in the table
            ("asterisks", replace_line(EXAMPLE, " 3.364 0.225 0.370", " 3.364 ***** 0.370"),
             [(70, 5, "frag_stat", f"a field of asterisks (value too wide for its column); {point},"
               " an empty cell in the table")], 5, "0.0921,0.0051,0.0087,1.842,0.101,0.173"),
            ("infinities and NaNs", non_finite(EXAMPLE),
             [(64, 6, "rate", f"inf (not a finite number); {bars}, {printed}"),
              (64, 6, "rate_stat", f"-inf (not a finite number); {bars}, {printed}"),
              (64, 6, "rate_syst", f"nan (not a finite number); {bars}, {printed}"),
              (71, 6, "frag", f"inf (not a finite number); {point}, {printed}"),
              (71, 6, "frag_stat", f"-nan (not a finite number); {point}, {printed}"),
              (71, 6, "frag_syst", f"inf (not a finite number); {point}, {printed}")],
             5, "inf,-inf,nan,inf,-nan,inf"),
        ]
        for name, text, warnings, points, bin6 in cases:
            with self.subTest(name):
                report = self.folder / "wide.txt"
                report.write_text(text)
                figure, table = self.folder / "wide.svg", self.folder / "wide.csv"
                run = run_xpplot("-o", figure, "--csv", table, report)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stderr.splitlines(), [f"xpplot: {report}:{line}: warning: bin {b}, column {column}:"
                                                           f" {what}" for line, b, column, what in warnings])
                # The ratio keeps its point: dar/ger is there.
                self.assertEqual(svg_points(figure), {"xpplot-frag-0": points, "xpplot-dar-over-ger-0": 6})
                self.assertIn(f"\nwide,6,0.15,0.2,{bin6},", table.read_text())

    def test_reports_with_negative_and_zero_values_give_every_output(self) -> None:
        log = "(not positive); no point in the top panel, whose axis is logarithmic"
        none = "(all zero); the record gives this point no errors"
        cases = [
            # name, report, warnings (line, what), frag points, a row of the table
            ("negative", NEGATIVE,
             [(52, "bin 8, column mcr: -0.34740 (not positive); a gap in the MC's step of the top panel, whose axis"
                   " is logarithmic"), (73, f"bin 8, column frag: -.330 {log}")], 5,
             "odd,8,0.3,0.5,-.0659,-.0027,-.0042,-.330,-.014,-.021,0.34480,-0.34740,-0.32967,-1.00754,-0.95612"),
            ("a zero bin", ZERO_BIN,
             [(65, f"bin 7, report 'odd': rate_stat 0.0000 and rate_syst 0.0000 {none}"),
              (72, f"bin 7, column frag: 0.000 {log}"),
              (72, f"bin 7, report 'odd': frag_stat 0.000 and frag_syst 0.000 {none}")], 5,
             "odd,7,0.2,0.3,0.0000,0.0000,0.0000,0.000,0.000,0.000,0.96501,0.96117,0.00000,0.99602,0.00000"),
            ("errors rounded to zero", ZERO_ERRORS,
             [(74, f"bin 9, report 'odd': frag_stat 0.000 and frag_syst 0.000 {none}")], 6,
             "odd,9,0.5,1,0.0010,0.0001,0.0001,0.002,0.000,0.000,0.04934,0.04875,0.00200,0.98803,0.04063"),
        ]
        for name, text, warnings, points, row in cases:
            with self.subTest(name):
                report = self.folder / "odd.txt"
                report.write_text(text)
                figure, table, record = self.folder / "odd.svg", self.folder / "odd.csv", self.folder / "odd.zip"
                record.unlink(missing_ok=True)
                run = run_xpplot("-o", figure, "--csv", table, "--hepdata", record, report)
                self.assertEqual(run.stderr.splitlines(), [f"xpplot: {report}:{line}: warning: {what}" for line, what in warnings])
                self.assertEqual(run.status, 0)
                self.assertEqual(svg_points(figure), {"xpplot-frag-0": points, "xpplot-dar-over-ger-0": 6})
                self.assertIn(f"\n{row}\n", table.read_text())
                self.assertTrue(record.is_file())

    def test_labels_matplotlib_cannot_draw_are_refused_and_its_warnings_told(self) -> None:
        nested = "$" + "x^{" * 20 + "x" + "}" * 20 + "$"
        cases = [
            # name, label, figure format, status, the lines on standard error
            ("double subscript", "$x_p_1$", "png", 2,
             [r"xpplot: error: the label '\$x_p_1\$': matplotlib cannot draw it as mathematics: Double subscript.*"]),
            ("20 nested superscripts", nested, "svg", 2,
             [r"xpplot: error: the label '\$x\^\{x\^.*\.\.\.': matplotlib cannot draw it as mathematics: maximum recursion.*"]),
            ("2,500 characters, too long for the rasteriser", "a" * 2500, "png", 2,
             ["xpplot: error: the label 'a{57}...': matplotlib cannot draw it: .*raster overflow.*"]),
            ("2,500 characters, too wide for the figure", "a" * 2500, "svg", 2,
             [r"xpplot: error: the label 'a{57}...': too long: [0-9.]+ inches wide in the legend, wider than the"
              r" figure \(7.5 inches\)"]),
            ("too many lines for the figure", "line\n" * 40, "pdf", 2,
             [r"xpplot: error: matplotlib cannot draw the figure with the labels 'line\\nline.*': .*"]),
            ("glyphs the font lacks", "\u4e2d\u6587\tx\x01", "png", 0,
             [r"xpplot: warning: matplotlib: Glyph 20013 \(\\N\{CJK UNIFIED IDEOGRAPH-4E2D\}\) missing from current font\.",
              r"xpplot: warning: matplotlib: Glyph 25991 \(\\N\{CJK UNIFIED IDEOGRAPH-6587\}\) missing from current font\.",
              r"xpplot: warning: matplotlib: Glyph 9 \(\\t\) missing from current font\.",
              r"xpplot: warning: matplotlib: Glyph 1 \(\\x01\) missing from current font\."]),
        ]
        for name, label, fmt, status, lines in cases:
            with self.subTest(name):
                figure, table = self.folder / f"labelled.{fmt}", self.folder / "labelled.csv"
                figure.write_bytes(b"an earlier figure")
                run = run_xpplot("-o", figure, "--csv", table, "--label", label, EXAMPLE_PATH)
                self.assertEqual(run.status, status, run.stderr)
                # A refusal shows the usage first, as argparse does.
                shown = [line for line in run.stderr.splitlines() if line.startswith("xpplot:")]
                self.assertEqual(len(shown), len(lines), run.stderr)
                for line, pattern in zip(shown, lines):
                    self.assertRegex(line, f"^{pattern}$")
                self.assertNotIn("Traceback", run.stderr)
                if status:
                    self.assertEqual(figure.read_bytes(), b"an earlier figure")
                    self.assertFalse(table.exists())
                else:
                    self.assertNotEqual(figure.read_bytes(), b"an earlier figure")
                figure.unlink()
                table.unlink(missing_ok=True)

    def test_a_fault_of_xpplot_is_told_as_one_not_as_a_bad_label(self) -> None:
        """Only what the labels cause is a bad label (exit 2); a fault in
        the drawing, even one that matplotlib raises, is an internal error
        with its traceback, and nothing is written."""
        import contextlib
        import io
        from unittest import mock

        from matplotlib.figure import Figure

        from xpplot import figure as drawing
        from xpplot.cli import main

        def broken(*args: object, **kwargs: object) -> None:
            raise RuntimeError("a fault of the drawing")

        cases = [
            # name, patch, label, status, the last line on standard error
            ("a fault in xpplot's drawing", mock.patch.object(drawing, "ratio_range", lambda plan: 1 / 0), "nominal",
             70, "xpplot: internal error: a fault of xpplot, not of its input; the traceback above shows where"),
            ("a fault in matplotlib's saving", mock.patch.object(Figure, "savefig", broken), "nominal", 70,
             "xpplot: internal error: a fault of xpplot, not of its input; the traceback above shows where"),
            ("a y label of xpplot's too tall for the figure", mock.patch.object(drawing, "Y_LABEL", "y\n" * 60),
             "nominal", 70, "xpplot: internal error: a fault of xpplot, not of its input; the traceback above shows where"),
            ("a label too tall for the figure", contextlib.nullcontext(), "line\n" * 40, 2,
             "xpplot: error: matplotlib cannot draw the figure with the labels 'line\\nline"),
        ]
        for name, patch, label, status, last in cases:
            with self.subTest(name):
                figure = self.folder / "f.svg"
                figure.write_bytes(b"an earlier figure")
                stderr = io.StringIO()
                with patch, contextlib.redirect_stderr(stderr):
                    self.assertEqual(main(["-o", str(figure), "--label", label, str(EXAMPLE_PATH)]), status)
                lines = stderr.getvalue().splitlines()
                self.assertTrue(lines[-1].startswith(last), stderr.getvalue())
                self.assertEqual("Traceback (most recent call last):" in lines, status == 70)
                self.assertEqual(figure.read_bytes(), b"an earlier figure")
                self.assertEqual([p.name for p in self.folder.iterdir()], ["f.svg"])

    def test_every_report_a_style_of_its_own_and_the_legend_in_the_figure(self) -> None:
        from matplotlib.legend import Legend

        from xpplot.figure import draw
        from xpplot.plan import make_plan
        from xpplot.report import parse_text

        axes_width = None
        for count in (1, 3, 8, 20):
            with self.subTest(count=count):
                figure = draw(make_plan([(label, parse_text(text, label)) for label, text in variations(count)]))
                figure.draw_without_rendering()
                top = figure.axes[0]
                markers = {line.get_gid(): (line.get_color(), line.get_marker(), line.get_fillstyle())
                           for line in top.get_lines() if str(line.get_gid()).startswith("xpplot-frag-")}
                self.assertEqual(len(markers), count)
                self.assertEqual(len(set(markers.values())), count, "a style shared")
                # The nominal alone in black.
                self.assertEqual([gid for gid, (colour, _, _) in markers.items() if colour == "#000000"], ["xpplot-frag-0"])
                for legend in figure.findobj(Legend):
                    box = legend.get_window_extent()
                    self.assertTrue(figure.bbox.padded(1).contains(box.x0, box.y0)
                                    and figure.bbox.padded(1).contains(box.x1, box.y1), f"a legend out of the figure: {box}")
                # The panel as wide as for one report: the legend does not squeeze it.
                width = top.get_window_extent().width / figure.dpi
                axes_width = axes_width or width
                self.assertGreater(width, 0.95 * axes_width)


    def test_draws_only_what_is_asked(self) -> None:
        cases = [
            # arguments before the report, the files written
            ([], ["fragmentation.png"]),
            (["--csv", "table.csv"], ["table.csv"]),
            (["--hepdata", "record"], ["record"]),
            (["-o", "figure.svg", "--csv", "table.csv"], ["figure.svg", "table.csv"]),
        ]
        for args, written in cases:
            with self.subTest(args=args):
                folder = self.folder / str(len(list(self.folder.iterdir())))
                folder.mkdir()
                run = run_xpplot(*args, EXAMPLE_PATH, cwd=folder)
                self.assertEqual((run.status, run.stderr), (0, ""))
                self.assertEqual(sorted(p.name for p in folder.iterdir()), written)

    def test_several_reports_overlaid_with_their_labels(self) -> None:
        up = self.folder / "bias_up.txt"
        up.write_text(replace_line(EXAMPLE, " 6.358 0.496 0.947", " 6.871 0.536 1.023"))
        figure = self.folder / "all.svg"
        run = run_xpplot("-o", figure, "--label", "nominal", "--csv", "-", "-", up, stdin=EXAMPLE)
        self.assertEqual(run.status, 0, run.stderr)
        # The nominal's points above, the variation's above and over the nominal below.
        self.assertEqual(svg_points(figure), {"xpplot-frag-0": 6, "xpplot-frag-1": 6, "xpplot-ratio-1": 6})
        rows = run.stdout.splitlines()
        self.assertEqual(len(rows), 13)
        self.assertEqual([r.split(",")[0] for r in rows[1:]], ["nominal"] * 6 + ["bias_up"] * 6)

        from matplotlib.legend import Legend

        from xpplot.figure import draw
        from xpplot.plan import make_plan
        from xpplot.report import parse_text

        # A label that begins with '_' is shown as well (matplotlib hides such labels).
        figure = draw(make_plan([("_nominal", parse_text(EXAMPLE, "a")), ("bias up", parse_text(EXAMPLE, "b"))]))
        legends = [t.get_text() for legend in figure.findobj(Legend) for t in legend.get_texts()]
        self.assertIn("_nominal", legends)
        self.assertIn("bias up", legends)

    def test_replaces_the_earlier_figure_with_the_mode_of_a_new_file(self) -> None:
        figure = self.folder / "fragmentation.png"
        figure.write_bytes(b"the figure of an earlier run")
        os.chmod(figure, 0o600)
        umask = os.umask(0o022)
        self.addCleanup(os.umask, umask)
        self.assertEqual(run_xpplot("-o", figure, EXAMPLE_PATH).status, 0)
        self.assertEqual(figure.read_bytes()[:4], b"\x89PNG")
        self.assertEqual(figure.stat().st_mode & 0o777, 0o644)
        self.assertEqual([p.name for p in self.folder.iterdir()], ["fragmentation.png"])

    def test_output_that_cannot_be_written(self) -> None:
        for args in (["-o", self.folder / "no" / "such" / "folder.png"],
                     ["-o", self.folder / "f.png", "--csv", self.folder / "no" / "t.csv"]):
            with self.subTest(args[-1]):
                run = run_xpplot(*args, EXAMPLE_PATH)
                self.assertEqual(run.status, 1)
                self.assertRegex(run.stderr, f"^xpplot: error: cannot write {args[-1]}: No such file or directory\n$")
                self.assertEqual(list(self.folder.iterdir()), [])


class Variations(unittest.TestCase):
    """A nominal and variations that each shift one bin by 1%, as the
    figure draws them (looked at as well, at 1, 3, 8 and 20 reports)."""

    def draw(self, count: int, **options: object):
        from xpplot.figure import draw
        from xpplot.plan import make_plan
        from xpplot.report import parse_text

        reports = [(label, parse_text(text, label)) for label, text in variations(count)]
        plan = make_plan(reports, **options)  # type: ignore[arg-type]
        figure = draw(plan)
        figure.draw_without_rendering()
        return plan, figure

    @staticmethod
    def artists(ax, prefix: str) -> dict[int, object]:
        """The artists of `ax` whose id is `prefix` and a report's index."""
        found = {}
        for artist in ax.get_children():
            gid = str(artist.get_gid())
            if gid.startswith(prefix) and gid[len(prefix):].isdigit():
                found[int(gid[len(prefix):])] = artist
        return found

    def test_the_nominal_in_front_and_every_point_seen(self) -> None:
        for count in (3, 8, 20):
            with self.subTest(count=count):
                plan, figure = self.draw(count)
                top, bottom = figure.axes[:2]
                points = self.artists(top, "xpplot-frag-")
                self.assertEqual(sorted(points), list(range(count)))
                zorders = {i: p.get_zorder() for i, p in points.items()}
                self.assertEqual(max(zorders, key=zorders.get), 0)
                self.assertEqual(sorted(zorders.values()).count(zorders[0]), 1, "the nominal shares its place")
                bins = plan.reports[0].bins
                for k, b in enumerate(bins):
                    xs = [p.get_xdata()[k] for p in points.values()]
                    self.assertEqual(len(set(xs)), count, f"points at one x in bin {b.number}")
                    self.assertTrue(all(float(b.xp_low) < x < float(b.xp_high) for x in xs), f"bin {b.number}")
                    self.assertEqual(points[0].get_xdata()[k], b.centre)
                # What every report shares is drawn once: the generator's
                # step, and the MC's but where a variation shifts it.
                self.assertEqual(sorted(self.artists(top, "xpplot-ger-")), [0])
                mc = {i for i, (label, _) in enumerate(variations(count)) if label.startswith("MC")}
                self.assertEqual(sorted(self.artists(top, "xpplot-mcr-")), [0, *sorted(mc)])

    def test_each_shift_over_the_nominal_from_the_reports_digits(self) -> None:
        from support import _DAR, _MCR
        for count in (3, 8, 20):
            with self.subTest(count=count):
                plan, figure = self.draw(count)
                bottom = figure.axes[1]
                low, high = bottom.get_ylim()
                texts = variations(count)
                digits = [(text.split("\n")[_DAR - 1].split(), text.split("\n")[_MCR - 1].split()) for _, text in texts]
                ratios = self.artists(bottom, "xpplot-ratio-")
                mc_ratios = self.artists(bottom, "xpplot-mc-ratio-")
                self.assertEqual(sorted(ratios), list(range(1, count)))
                for j, (label, _) in enumerate(texts[1:], 1):
                    data = [float(v) / float(n) for v, n in zip(digits[j][0], digits[0][0])]
                    self.assertEqual(list(ratios[j].get_ydata()), data)
                    shifted = [k for k, r in enumerate(data) if r != 1]
                    if label.startswith("MC"):
                        self.assertEqual(shifted, [])
                        values = mc_ratios[j].get_data().values
                        mc = [float(v) / float(n) for v, n in zip(digits[j][1], digits[0][1])]
                        shifted = [k for k, r in enumerate(mc) if r != 1]
                        self.assertEqual([k for k, v in enumerate(values) if v == v], shifted)
                        data = mc
                    else:
                        self.assertNotIn(j, mc_ratios)
                    # One bin shifted by 1%, seen: well inside the panel and
                    # at least a quarter of its half-height from the line at 1.
                    (k,) = shifted
                    self.assertAlmostEqual(abs(data[k] - 1), 0.01, delta=0.0015)
                    self.assertLess(low, data[k])
                    self.assertLess(data[k], high)
                    self.assertGreater(abs(data[k] - 1), (high - low) / 8)
                # The nominal's errors as bands around 1; where a band is
                # wider than the panel, its half-width in percent at the
                # panel's edges, in each bin (the example's are all wider
                # than a range that shows 1%).
                bands = {str(c.get_gid()) for c in bottom.collections}
                self.assertLessEqual({"xpplot-band-stat", "xpplot-band-total"}, bands)
                half = (high - low) / 2
                for kind, widths in (("total", plan.band_total), ("stat", plan.band_stat)):
                    marks = [t.get_text() for t in bottom.texts if t.get_gid() == f"xpplot-band-beyond-{kind}"]
                    self.assertEqual(marks, [(f"\u00b1{100 * w:.2g}%\ntotal \u2193" if kind == "total" else
                                              f"\u2191 stat.\n\u00b1{100 * w:.2g}%") if w > half else "\u2191"
                                             for w in widths])
                self.assertIn("\u00b1" + f"{100 * plan.band_total[0]:.2g}%", "".join(t.get_text() for t in bottom.texts))
                # The bands' legend is the lower panel's.
                self.assertEqual([t.get_text() for t in bottom.get_legend().get_texts()][:2],
                                 ["nominal: stat. error", "nominal: stat. \u2295 syst. error"])

    def test_one_report_over_its_generator_with_both_steps_seen(self) -> None:
        from matplotlib.container import ErrorbarContainer

        plan, figure = self.draw(1)
        top, bottom = figure.axes[:2]
        self.assertEqual(plan.ratio, "generator")
        ger, mcr = self.artists(top, "xpplot-ger-")[0], self.artists(top, "xpplot-mcr-")[0]
        # The MC over the generator, thinner and dashed in another colour,
        # so that both are seen where they coincide.
        self.assertGreater(mcr.get_zorder(), ger.get_zorder())
        self.assertGreater(ger.get_linewidth(), 1.5 * mcr.get_linewidth())
        self.assertNotEqual(ger.get_edgecolor(), mcr.get_edgecolor())
        self.assertNotEqual(mcr.get_linestyle(), "solid")
        # No horizontal bars on the data, which would read as a step.
        containers = [c for ax in (top, bottom) for c in ax.containers if isinstance(c, ErrorbarContainer)]
        self.assertTrue(containers)
        self.assertFalse(any(c.has_xerr for c in containers))
        self.assertEqual(sorted(self.artists(bottom, "xpplot-dar-over-ger-")), [0])
        self.assertEqual(top.get_ylabel(), r"$1/\sigma\,d\sigma/dx_{p}$")

    def test_another_nominal_and_the_panel_over_the_generator(self) -> None:
        plan, figure = self.draw(3, nominal=2, ratio="generator")
        top, bottom = figure.axes[:2]
        points = self.artists(top, "xpplot-frag-")
        self.assertEqual(points[2].get_color(), "#000000")
        self.assertEqual(max(points, key=lambda i: points[i].get_zorder()), 2)
        self.assertEqual(sorted(self.artists(bottom, "xpplot-dar-over-ger-")), [0, 1, 2])
        self.assertEqual(bottom.get_ylabel(), "ratio to\ngenerator")



if __name__ == "__main__":
    main_needing("matplotlib", packages="python3-matplotlib")

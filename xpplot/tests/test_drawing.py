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

from support import EXAMPLE, EXAMPLE_PATH, main_needing, non_finite, replace_line, run_xpplot

SVG = "{http://www.w3.org/2000/svg}"


def svg_points(path: Path) -> dict[str, int]:
    """Markers drawn per series (the ids the figure gives them)."""
    root = ET.parse(path).getroot()
    return {g.get("id", ""): len(list(g.iter(f"{SVG}use"))) for g in root.iter(f"{SVG}g")
            if g.get("id", "").startswith(("xpplot-frag-", "xpplot-dar-over-ger-"))}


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
        cases = [
            # name, report, warnings (line, bin, column, what), frag points, bin 6 in the table
            ("asterisks", replace_line(EXAMPLE, " 3.364 0.225 0.370", " 3.364 ***** 0.370"),
             [(70, 5, "frag_stat", "a field of asterisks (value too wide for its column); left out of the figure,"
               " empty in the table")], 5, "0.0921,0.0051,0.0087,1.842,0.101,0.173"),
            ("infinities and NaNs", non_finite(EXAMPLE),
             [(64, 6, "rate", "inf"), (64, 6, "rate_stat", "-inf"), (64, 6, "rate_syst", "nan"),
              (71, 6, "frag", "inf"), (71, 6, "frag_stat", "-nan"), (71, 6, "frag_syst", "inf")],
             5, "inf,-inf,nan,inf,-nan,inf"),
        ]
        for name, text, warnings, points, bin6 in cases:
            with self.subTest(name):
                report = self.folder / "wide.txt"
                report.write_text(text)
                figure, table = self.folder / "wide.svg", self.folder / "wide.csv"
                run = run_xpplot("-o", figure, "--csv", table, report)
                self.assertEqual(run.status, 0)
                expected = []
                for line, b, column, what in warnings:
                    what = what if what.startswith("a field") else f"{what} (not a finite number); left out of the figure, as printed in the table"
                    expected.append(f"xpplot: {report}:{line}: warning: bin {b}, column {column}: {what}, '-' in the record")
                self.assertEqual(run.stderr.splitlines(), expected)
                # The ratio keeps its point: dar/ger is there.
                self.assertEqual(svg_points(figure), {"xpplot-frag-0": points, "xpplot-dar-over-ger-0": 6})
                self.assertIn(f"\nwide,6,0.15,0.2,{bin6},", table.read_text())

    def test_several_reports_overlaid_with_their_labels(self) -> None:
        up = self.folder / "bias_up.txt"
        up.write_text(replace_line(EXAMPLE, " 6.358 0.496 0.947", " 6.871 0.536 1.023"))
        figure = self.folder / "all.svg"
        run = run_xpplot("-o", figure, "--label", "nominal", "--csv", "-", "-", up, stdin=EXAMPLE)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(svg_points(figure), {f"xpplot-{s}-{i}": 6 for s in ("frag", "dar-over-ger") for i in (0, 1)})
        rows = run.stdout.splitlines()
        self.assertEqual(len(rows), 13)
        self.assertEqual([r.split(",")[0] for r in rows[1:]], ["nominal"] * 6 + ["bias_up"] * 6)

        from matplotlib.legend import Legend

        from xpplot.figure import draw
        from xpplot.report import parse_text

        # A label that begins with '_' is shown as well (matplotlib hides such labels).
        figure = draw([("_nominal", parse_text(EXAMPLE, "a")), ("bias up", parse_text(EXAMPLE, "b"))])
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


if __name__ == "__main__":
    main_needing("matplotlib", packages="python3-matplotlib")

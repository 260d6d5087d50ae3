"""Generators' predictions (--prediction LABEL=FILE[:PATH]): read from xpmc's
YODA output or any Histo1D or Scatter2D with the analysis' nine bins, their
values and errors in the CSV, and every bad file refused at its line with
status 2 and nothing written.  The figure with predictions is drawn where
matplotlib is."""

from __future__ import annotations

import csv
import gzip
import io
import math
import tempfile
import unittest
from pathlib import Path

from support import EXAMPLE, run_main

from xpplot.prediction import read_prediction

EDGES = ("0", "0.005", "0.025", "0.05", "0.1", "0.15", "0.2", "0.3", "0.5", "1")


def histo(path: str = "/XPMC/xp", heights: tuple[float, ...] = (1, 2, 3, 4, 5, 6, 7, 8, 9),
          edges: tuple[str, ...] = EDGES) -> str:
    """A Histo1D as xpmc writes it, bin i holding sumw = height * width and
    sumw2 = (height * width / 10) squared."""
    rows = []
    for low, high, h in zip(edges, edges[1:], heights):
        w = float(high) - float(low)
        rows.append(f"{low}\t{high}\t{h * w!r}\t{(h * w / 10) ** 2!r}\t0\t0\t10")
    return (f"BEGIN YODA_HISTO1D_V2 {path}\nPath: {path}\nType: Histo1D\n---\n"
            "# ID\t ID\t sumw\t sumw2\t sumwx\t sumwx2\t numEntries\n"
            "Total   \tTotal   \t1\t1\t1\t1\t1\nUnderflow\tUnderflow\t0\t0\t0\t0\t0\nOverflow\tOverflow\t0\t0\t0\t0\t0\n"
            "# xlow\t xhigh\t sumw\t sumw2\t sumwx\t sumwx2\t numEntries\n" + "\n".join(rows) + "\nEND YODA_HISTO1D_V2\n")


def scatter(path: str = "/REF/X/d01") -> str:
    rows = []
    for i, (low, high) in enumerate(zip(EDGES, EDGES[1:])):
        x = (float(low) + float(high)) / 2
        rows.append(f"{x!r}\t{x - float(low)!r}\t{float(high) - x!r}\t{i + 1}\t0.1\t0.2")
    return f"BEGIN YODA_SCATTER2D_V2 {path}\nPath: {path}\nType: Scatter2D\n---\n" + "\n".join(rows) + "\nEND YODA_SCATTER2D_V2\n"


class Reading(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def file(self, name: str, text: str) -> Path:
        path = self.folder / name
        path.write_bytes(gzip.compress(text.encode()) if name.endswith(".gz") else text.encode())
        return path

    def test_histograms_and_scatters_read_as_heights_with_errors(self) -> None:
        other = histo("/OTHER/h")
        cases = [
            # what, file name, its text, the path given (None: the default), value and errors of bin 4
            ("xpmc's output", "p.yoda", other + histo(), None, (4, 0.4, 0.4)),
            ("a compressed output", "p.yoda.gz", histo(), None, (4, 0.4, 0.4)),
            ("a Histo1D at a path", "p.yoda", histo() + other, "/OTHER/h", (4, 0.4, 0.4)),
            ("a Scatter2D of Rivet's", "r.yoda", scatter(), "/REF/X/d01", (4, 0.1, 0.2)),
        ]
        for what, name, text, path, (value, down, up) in cases:
            with self.subTest(what):
                file = self.file(name, text)
                p = read_prediction(f"gen={file}" + (f":{path}" if path else ""))
                self.assertEqual(p.label, "gen")
                self.assertTrue(math.isclose(p.value[3], value, rel_tol=1e-12), p.value)
                self.assertTrue(math.isclose(p.down[3], down, rel_tol=1e-12) and math.isclose(p.up[3], up, rel_tol=1e-12))

    def test_bad_files_are_refused_at_their_line(self) -> None:
        eight = tuple(e for e in EDGES if e != "0.3")
        cases = [
            ("no such path", histo("/OTHER/h"), "p.yoda: no histogram at /XPMC/xp"),
            ("other bin edges", histo(edges=eight, heights=(1,) * 8), "p.yoda:18: /XPMC/xp has 8 bins, not the analysis' 9"),
            ("a shifted edge", histo(edges=(*EDGES[:7], "0.31", *EDGES[8:])),
             "p.yoda:16: the bin from 0.2 to 0.31, not the analysis' bin 7 from 0.2 to 0.3"),
            ("a value that is no number", histo().replace("\t10\n", "\t10\n", 1).replace("0.005\t0.025\t", "0.005\t0.025\tx", 1),
             "p.yoda:11: expected sumw (a number), found x0.04"),
            ("a value that is not finite", histo().replace("0.05\t0.1\t", "0.05\t0.1\tnan\t0\t", 1),
             "p.yoda:13: sumw is nan, not a finite number"),
            ("a counter at the path", "BEGIN YODA_COUNTER_V2 /XPMC/xp\n---\n1 1 1\nEND YODA_COUNTER_V2\n",
             "p.yoda:1: /XPMC/xp is a YODA_COUNTER_V2, not a Histo1D or Scatter2D"),
            ("no END line", histo().replace("END YODA_HISTO1D_V2\n", ""), "p.yoda:1: /XPMC/xp has no END line"),
        ]
        report = self.folder / "nominal.txt"
        report.write_text(EXAMPLE)
        for what, text, message in cases:
            with self.subTest(what):
                self.file("p.yoda", text)
                run = run_main("--csv", self.folder / "t.csv", "--prediction", f"gen={self.folder / 'p.yoda'}", report)
                self.assertEqual(run.status, 2, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertFalse((self.folder / "t.csv").exists())

    def test_bad_arguments(self) -> None:
        report = self.folder / "nominal.txt"
        report.write_text(EXAMPLE)
        good = self.file("p.yoda", histo())
        for spec, message in (("gen", "expected LABEL=FILE"), (f"nominal={good}", "a label of a report"),
                              (f"gen={self.folder / 'none.yoda'}", "none.yoda: cannot read")):
            with self.subTest(spec):
                run = run_main("--csv", "-", "--prediction", spec, report)
                self.assertEqual(run.status, 2, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(run.stdout, "")

    def test_the_csv_gets_each_predictions_values_and_errors(self) -> None:
        report = self.folder / "nominal.txt"
        report.write_text(EXAMPLE)
        run = run_main("--csv", "-", "--prediction", f"A={self.file('a.yoda', histo())}",
                       "--prediction", f"B={self.file('b.yoda', scatter())}:/REF/X/d01", report)
        self.assertEqual(run.status, 0, run.stderr)
        rows = list(csv.DictReader(io.StringIO(run.stdout)))
        predicted = [(r["report"], r["bin"], float(r["frag"]), round(float(r["frag_stat"]), 12))
                     for r in rows if r["report"] != "nominal"]
        self.assertEqual(predicted[:2], [("A", "4", 4.0, 0.4), ("A", "5", 5.0, 0.5)])
        self.assertEqual(predicted[6:8], [("B", "4", 4.0, 0.2), ("B", "5", 5.0, 0.2)])
        self.assertEqual(len(predicted), 12)
        self.assertTrue(all(r["rate"] == "" for r in rows if r["report"] != "nominal"))


class Drawing(unittest.TestCase):
    def test_two_predictions_are_drawn(self) -> None:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("no matplotlib")
        with tempfile.TemporaryDirectory() as folder:
            d = Path(folder)
            (d / "nominal.txt").write_text(EXAMPLE)
            (d / "a.yoda").write_text(histo())
            (d / "b.yoda").write_text(scatter())
            run = run_main("-o", d / "f.svg", "--prediction", f"gen A={d / 'a.yoda'}",
                           "--prediction", f"gen B={d / 'b.yoda'}:/REF/X/d01", d / "nominal.txt")
            self.assertEqual(run.status, 0, run.stderr)
            svg = (d / "f.svg").read_text()
            for k in (0, 1):
                for gid in ("frag", "frag-band", "ratio", "ratio-band"):
                    self.assertIn(f'id="xpplot-prediction-{gid}-{k}"', svg)


if __name__ == "__main__":
    unittest.main()

"""The command on bad input and bad arguments: a one-line message, its exit
status, and no output written or touched.  Needs no matplotlib: the command
reads every report before it draws."""

from __future__ import annotations

import os
import re
import tempfile
import unittest
from pathlib import Path

from support import EXAMPLE, FAILURE_REPORT, HEADER_LINES, first_lines, run_xpplot


class BadInput(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.figure = self.folder / "fragmentation.png"
        self.figure.write_bytes(b"the figure of an earlier run")
        self.good = self.folder / "nominal.txt"
        self.good.write_text(EXAMPLE)

    def report(self, name: str, text: str) -> Path:
        path = self.folder / name
        path.write_text(text, encoding="latin-1")
        return path

    def assert_nothing_written(self, *inputs: str) -> None:
        """The earlier figure as it was, and no file but the inputs beside it."""
        self.assertEqual(self.figure.read_bytes(), b"the figure of an earlier run")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                         sorted(["fragmentation.png", "nominal.txt", *inputs]))

    def test_bad_reports(self) -> None:
        cases = [
            # name, file name and content (None: no such file), line in the message
            ("not a report", "notes.txt", "some notes\n", 1),
            ("truncated", "short.txt", first_lines(40), 41),
            ("failure report", "failed.txt", FAILURE_REPORT + first_lines(HEADER_LINES), 1),
            ("only the header of a failed run", "header.txt", first_lines(HEADER_LINES), HEADER_LINES + 1),
            ("missing file", "missing.txt", None, None),
        ]
        for name, file_name, text, line in cases:
            for before_a_good_one in (False, True):
                with self.subTest(name, before_a_good_one=before_a_good_one):
                    bad = self.folder / file_name if text is None else self.report(file_name, text)
                    reports = [bad, self.good] if before_a_good_one else [self.good, bad]
                    run = run_xpplot("-o", self.figure, "--csv", self.folder / "table.csv", *reports)
                    self.assertEqual(run.status, 2)
                    self.assertEqual(run.stdout, "")
                    where = f"{bad}:{line}: " if line else f"{bad}: cannot read it: "
                    self.assertRegex(run.stderr, f"^xpplot: error: {re.escape(where)}[^\n]+\n$")
                    self.assert_nothing_written(*([] if text is None else [file_name]))
                    if text is not None:
                        bad.unlink()

    def test_bad_arguments(self) -> None:
        cases = [
            (["-o", self.folder / "figure.jpg", self.good], "-o .*figure.jpg: the figure's extension must be one of .png, .svg, .pdf"),
            (["-o", self.figure, "--label", "a", "--label", "b", self.good], r"more labels \(2\) than reports \(1\)"),
            (["-o", self.figure, "-", "-"], r"standard input \('-'\) can be read only once"),
            (["-o", self.figure], "the following arguments are required: REPORT"),
        ]
        for args, message in cases:
            with self.subTest(message):
                run = run_xpplot(*args)
                self.assertEqual(run.status, 2)
                self.assertRegex(run.stderr, f"xpplot: error: {message}\n$")
                self.assert_nothing_written()

    def test_without_matplotlib(self) -> None:
        # A matplotlib that cannot be imported, as where it is not installed.
        blocker = self.folder / "blocker" / "matplotlib"
        blocker.mkdir(parents=True)
        (blocker / "__init__.py").write_text("raise ImportError('No module named matplotlib')\n")
        run = run_xpplot("-o", self.figure, "--csv", self.folder / "table.csv", self.good,
                         env={**os.environ, "PYTHONPATH": str(blocker.parent)})
        self.assertEqual(run.status, 1)
        self.assertIn("apt-get install python3-matplotlib", run.stderr)
        self.assertEqual(run.stderr.count("\n"), 1)
        self.assert_nothing_written("blocker")


class Information(unittest.TestCase):
    def test_version_is_the_project_version(self) -> None:
        expected = os.environ.get("XPPLOT_EXPECTED_VERSION")
        if not expected:
            self.skipTest("XPPLOT_EXPECTED_VERSION is not set (ctest sets it)")
        self.assertEqual(run_xpplot("--version").stdout, f"xpplot {expected}\n")

    def test_help_names_every_option_and_the_columns(self) -> None:
        run = run_xpplot("--help")
        self.assertEqual(run.status, 0)
        for word in ("-o FIGURE", "--csv TABLE", "--label NAME", "--version", ".svg", "mcr_over_ger,dar_over_ger", "exit status"):
            self.assertIn(word, run.stdout)


if __name__ == "__main__":
    unittest.main()

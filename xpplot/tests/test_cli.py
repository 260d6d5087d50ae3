"""The command on bad input and bad arguments: a one-line message, its exit
status, and no output written or touched.  Needs no matplotlib: the command
reads every report before it draws.  Run in this process (cli.main) but
where a closed descriptor or the installed script is what is tested."""

from __future__ import annotations

import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from support import EXAMPLE, FAILURE_REPORT, HEADER_LINES, SYSTAB, first_lines, run_main, run_xpplot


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
                    run = run_main("-o", self.figure, "--csv", self.folder / "table.csv",
                                   "--hepdata", self.folder / "record.zip", *reports)
                    self.assertEqual(run.status, 2)
                    self.assertEqual(run.stdout, "")
                    where = f"{bad}:{line}: " if line else f"{bad}: cannot read it: "
                    self.assertRegex(run.stderr, f"^xpplot: error: {re.escape(where)}[^\n]+\n$")
                    self.assert_nothing_written(*([] if text is None else [file_name]))
                    if text is not None:
                        bad.unlink()

    def test_bad_systab_outputs(self) -> None:
        lines = SYSTAB.splitlines(keepends=True)
        swapped = lines[:4] + [lines[5], lines[4]] + lines[6:]
        cases = [
            # name, content (None: no such file), line in the message, what it says
            ("cut short", "".join(lines[:7]), 8, "cut short: end of file where the bra row"),
            ("cut short in its last line", SYSTAB[:-1], 12, "cut short: its last line has no line end"),
            ("cut short after its banner", lines[0], 2, "cut short: end of file where the cs row"),
            ("an xprates report", EXAMPLE, 1, "an xprates report, not a systab output"),
            ("not text", "\x00\x01 garbage\n", 1, "not a systab output: expected systab's banner"),
            ("empty", "", 1, "not a systab output: the file is empty"),
            ("rows out of order", "".join(swapped), 5, "expected the d0 row"),
            ("overall marked (V) in a source row", SYSTAB.replace("3.4(Q)", "3.4(V)"), 5, "expected the d0 row"),
            ("a number that is not one", SYSTAB.replace("   0.852200", "   0.85220x"), 2, "expected the cs row"),
            ("a bin missing", SYSTAB.replace(" & 2.9\n", "\n"), 12, "expected the sta row"),
            ("text after the table", SYSTAB + "\nmore\n", 14, "expected the end of the systab output"),
            ("no such file", None, None, "cannot read it: No such file or directory"),
        ]
        for name, text, line, message in cases:
            with self.subTest(name):
                bad = self.folder / "systab.txt"
                if text is not None:
                    bad.write_text(text, encoding="latin-1")
                run = run_main("-o", self.figure, "--csv", self.folder / "table.csv",
                               "--hepdata", self.folder / "record.zip", "--systab", bad, self.good)
                self.assertEqual((run.status, run.stdout), (2, ""), run.stderr)
                where = f"{bad}:{line}: " if line else f"{bad}: "
                self.assertRegex(run.stderr, f"^xpplot: error: {re.escape(where)}[^\n]*{re.escape(message)}[^\n]*\n$")
                self.assert_nothing_written(*([] if text is None else ["systab.txt"]))
                bad.unlink(missing_ok=True)

    def test_standard_input_that_is_no_report(self) -> None:
        cases = [
            # redirection of standard input, message
            ("<&-", "stdin: cannot read it: standard input is closed"),
            # Refused at its first line, not read whole into memory.
            ("</dev/zero", "stdin:1: not an xprates report: a line longer than 1024 characters"),
        ]
        for redirect, message in cases:
            with self.subTest(redirect):
                run = run_xpplot("-o", self.figure, "--csv", "-", "-", redirect=redirect)
                self.assertEqual((run.status, run.stdout, run.stderr), (2, "", f"xpplot: error: {message}\n"))
                self.assert_nothing_written()

    def test_bad_arguments(self) -> None:
        link = self.folder / "link.png"
        cases = [
            (["-o", self.folder / "figure.jpg", self.good], "-o .*figure.jpg: the figure's extension must be one of .png, .svg, .pdf"),
            (["-o", self.figure, "--label", "a", "--label", "b", self.good], r"more labels \(2\) than reports \(1\)"),
            (["-o", self.figure, "-", "-"], r"standard input \('-'\) can be read only once"),
            (["-o", self.figure], "the following arguments are required: REPORT"),
            # An output that is an input, or two outputs that are one file.
            (["-o", self.figure, "--csv", self.good, self.good], "--csv .*nominal.txt is the report .*nominal.txt: an output cannot be an input"),
            (["-o", link, self.good], "-o .*link.png is the report .*nominal.txt: an output cannot be an input"),
            (["-o", self.figure, "--csv", self.good, "-", f"<{self.good}"], "--csv .*nominal.txt is standard input: an output cannot be an input"),
            (["-o", self.figure, "--csv", self.figure, self.good], "-o .*fragmentation.png and --csv .*fragmentation.png are one file"),
            (["-o", self.folder / "new.png", "--hepdata", self.folder / "new.png", self.good], "-o .*new.png and --hepdata .*new.png are one file"),
            # A nominal that is not among the reports, a ratio xpplot does not draw.
            (["-o", self.figure, "--nominal", "up", self.good, self.good], "--nominal 'up': no report has this label, nor"
             r" this number \(1 to 2\)"),
            (["-o", self.figure, "--csv", "-", "--nominal", "3", self.good, self.good], "--nominal '3': no report .*"),
            (["-o", self.figure, "--ratio", "data", self.good], "argument --ratio: invalid choice: 'data' .*"),
            (["--csv", self.good, "--systab", self.good, self.figure], "--csv .*nominal.txt is the input of --systab: an output cannot be an input"),
            # Inputs that only the record or the table would use.
            (["-o", self.figure, "--meta", self.good, self.good], "--meta: the metadata is the record's; give --hepdata too"),
            (["-o", self.figure, "--systab", self.good, self.good], "--systab: its table goes into the record or the CSV; give --csv or --hepdata too"),
            # Labels that the table and the record cannot hold.
            (["-o", self.figure, "--csv", "-", "--label", "caf\udce9", self.good], r"--label 'caf\\xe9': not UTF-8 text"),
            (["-o", self.figure, "--csv", "-", self.folder / "caf\udce9.txt"], r"the label of .*caf\\xe9.txt \(its file name\) is not UTF-8 text: give it one with --label"),
            # Quoted the same way in every message: a byte that is not UTF-8, a line end.
            (["-o", self.figure, "--csv", "-", "--label", "caf\udce9\n", self.good], r"--label 'caf\\xe9\\n': not UTF-8 text"),
            (["-o", self.figure, "--nominal", "caf\udce9\n", self.good, self.good],
             r"--nominal 'caf\\xe9\\n': no report has this label, .*"),
            # A number of any length, and records xpplot cannot write.
            (["-o", self.figure, "--nominal", "1" * 5000, self.good, self.good], r"--nominal '1111.*\.\.\.': no report .*"),
            (["--hepdata", self.folder / "record.tar.bz2", self.good],
             r"--hepdata .*record.tar.bz2: xpplot writes a record as a folder, or as an archive whose name ends in"
             r" .zip, .tar.gz, .tgz"),
            (["--hepdata", self.folder / "record.tar.xz", self.good], "--hepdata .*record.tar.xz: xpplot writes .*"),
            (["--hepdata", self.folder / "record.7z", self.good], "--hepdata .*record.7z: xpplot writes .*"),
            (["--hepdata", "-", self.good], "--hepdata '-': name a folder or an archive"),
        ]
        for args, message in cases:
            with self.subTest(message):
                link.unlink(missing_ok=True)
                link.symlink_to(self.good)
                stdin = Path(str(args.pop())[1:]) if str(args[-1]).startswith("<") else b""
                run = run_main(*args, stdin=stdin)
                link.unlink()
                self.assertEqual(run.status, 2, run.stderr)
                self.assertRegex(run.stderr, f"xpplot: error: {message}\n$")
                self.assert_nothing_written()

    def test_a_folder_of_other_files_is_refused_and_left_as_it_is(self) -> None:
        """Only a folder that holds nothing but a record of xpplot's is
        replaced: not '.', not a file, not a record with a file of the
        user's beside it."""
        record = self.folder / "record"
        cases = [
            # name, what is there, the --hepdata argument
            ("the current folder", None, "."),
            ("a file", lambda: record.write_text("an earlier record\n"), record),
            ("a record and a file of the user's", lambda: (record.mkdir(), (record / "submission.yaml").write_text("x"),
                                                          (record / "notes.txt").write_text("mine")), record),
            ("a record with a folder in it", lambda: (record.mkdir(), (record / "submission.yaml").write_text("x"),
                                                     (record / "sub").mkdir()), record),
            ("an empty folder", lambda: record.mkdir(), record),
            # A hand-made submission: a record's file names, none of them xpplot's.
            ("a submission of the user's", lambda: (record.mkdir(), (record / "submission.yaml").write_text("mine")),
             record),
            ("a submission of the user's with a figure", lambda: (
                record.mkdir(), (record / "submission.yaml").write_text("mine\n"),
                (record / "fragmentation.png").write_bytes(b"\x89PNG\r\n\x1a\n")), record),
            ("a link to a record", lambda: (self.folder.joinpath("real").mkdir(),
                                            (self.folder / "real" / "submission.yaml").write_text("x"),
                                            record.symlink_to("real")), record),
        ]
        for name, make, out in cases:
            with self.subTest(name):
                if make is not None:
                    make()
                before = {str(p.relative_to(self.folder)): p.read_bytes() if p.is_file() else None
                          for p in sorted(self.folder.rglob("*"))}
                run = run_main("-o", self.figure, "--csv", self.folder / "table.csv", "--hepdata", out, self.good,
                               cwd=self.folder)
                self.assertEqual(run.status, 2)
                self.assertRegex(run.stderr, "^xpplot: error: --hepdata .* exists and is no record of xpplot's"
                                             " [^\n]*it is left as it is[^\n]*\n$")
                self.assertEqual({str(p.relative_to(self.folder)): p.read_bytes() if p.is_file() else None
                                  for p in sorted(self.folder.rglob("*"))}, before)
                for p in sorted(self.folder.iterdir()):
                    if p.name not in ("fragmentation.png", "nominal.txt"):
                        shutil.rmtree(p) if p.is_dir() and not p.is_symlink() else p.unlink()
                self.assert_nothing_written()

    def test_without_matplotlib(self) -> None:
        # A matplotlib that cannot be imported, as where it is not installed:
        # the table and the record are written all the same, a figure is not.
        try:
            import yaml  # noqa: F401
            record = True
        except ImportError:
            record = False
        cases = [
            # arguments before the report, status, the files written
            (["--csv", "table.csv"], 0, ["table.csv"]),
            (["--hepdata", "record"], 0, ["record"]),
            (["--csv", "-"], 0, []),
            (["-o", "figure.png", "--csv", "table.csv"], 1, []),
            ([], 1, []),
        ]
        for args, status, written in cases:
            if "--hepdata" in args and not record:
                continue
            with self.subTest(args=args):
                folder = self.folder / "run"
                folder.mkdir()
                blocked = {name: None for name in ("matplotlib", "xpplot.figure")}
                with mock.patch.dict(sys.modules, blocked):
                    run = run_main(*args, self.good, cwd=folder)
                self.assertEqual(run.status, status, run.stderr)
                if status:
                    self.assertRegex(run.stderr, "^xpplot: error: cannot draw the figure: .*"
                                                 r"apt-get install python3-matplotlib\)\n$")
                else:
                    self.assertEqual(run.stderr, "")
                self.assertEqual(run.stdout.count("\n"), 7 if "-" in args else 0)
                self.assertEqual(sorted(p.name for p in folder.iterdir()), written)
                shutil.rmtree(folder)
        self.assert_nothing_written()


class Information(unittest.TestCase):
    def test_version_is_the_project_version(self) -> None:
        expected = os.environ.get("XPPLOT_EXPECTED_VERSION")
        if not expected:
            self.skipTest("XPPLOT_EXPECTED_VERSION is not set (ctest sets it)")
        self.assertEqual(run_main("--version").stdout, f"xpplot {expected}\n")
        # The installed script as well.
        self.assertEqual(run_xpplot("--version").stdout, f"xpplot {expected}\n")

    def test_help_names_every_option_and_the_columns(self) -> None:
        run = run_main("--help")
        self.assertEqual(run.status, 0)
        for word in ("-o FIGURE", "--csv TABLE", "--hepdata OUT", ".tgz", "--meta FILE", "--systab FILE", "--label NAME",
                     "--version", ".svg", "--nominal REPORT", "--ratio {generator,nominal}",
                     "mcr_over_ger,dar_over_ger", "exit status"):
            self.assertIn(word, run.stdout)


if __name__ == "__main__":
    unittest.main()

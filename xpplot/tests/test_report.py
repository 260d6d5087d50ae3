"""The report reader on the example report and on edited copies of it."""

from __future__ import annotations

import tempfile
import unittest
from decimal import Decimal
from pathlib import Path

from support import EXAMPLE, EXAMPLE_LINES, FAILURE_REPORT, HEADER_LINES, first_lines, line_number, non_finite, replace_line

from xpplot.report import COLUMNS, ReportError, default_label, parse_text, read_report


def edit_field(text: str, line: int, field: int, new: str) -> str:
    """`text` with field `field` (from 0) of line `line` (from 1) replaced,
    keeping the columns aligned as the report prints them."""
    lines = text.splitlines(keepends=True)
    tokens = lines[line - 1].split()
    width = len(lines[line - 1].rstrip("\n")) // len(tokens)
    tokens[field] = new
    lines[line - 1] = "".join(t.rjust(width) for t in tokens) + "\n"
    return "".join(lines)


class ExampleReport(unittest.TestCase):
    def test_bins_edges_and_numbers_as_printed(self) -> None:
        report = parse_text(EXAMPLE, "nominal.txt")
        self.assertEqual([b.number for b in report.bins], [4, 5, 6, 7, 8, 9])
        edges = [(b.xp_low, b.xp_high) for b in report.bins]
        self.assertEqual(edges, [(Decimal(a), Decimal(b)) for a, b in
                                 [("0.05", "0.1"), ("0.1", "0.15"), ("0.15", "0.2"), ("0.2", "0.3"), ("0.3", "0.5"), ("0.5", "1")]])
        self.assertEqual(report.bins[0].centre, 0.075)
        mcr = report.bins[0]["mcr"]
        self.assertEqual((mcr.text, mcr.value, mcr.line), ("6.43970", 6.4397, 52))
        self.assertEqual(report.overflows(), [])

    def test_each_column_comes_from_its_row_of_the_final_blocks(self) -> None:
        # An edited field must change exactly the one bin and column fed by
        # it; the earlier blocks, some with the same numbers, feed nothing.
        cases = [
            # block title, row, field, and the bin and column it feeds
            (" Cross-sections", 1, 0, 4, "ger"),
            (" Cross-sections", 2, 3, 7, "mcr"),
            (" Cross-sections", 3, 5, 9, "dar"),
            (" ratio fitted/matched ", 1, 1, 5, "mcr_over_ger"),
            (" ratio fitted/matched ", 2, 2, 6, "dar_over_ger"),
            (" rates", 2, 0, 5, "rate"),
            (" rates", 5, 1, 8, "rate_stat"),
            (" rates", 6, 2, 9, "rate_syst"),
            (" frags", 1, 0, 4, "frag"),
            (" frags", 3, 1, 6, "frag_stat"),
            (" frags", 5, 2, 8, "frag_syst"),
            (" Cross-sections (without bias correction)", 1, 0, None, None),
            (" Rates", 1, 0, None, None),
            (" Ratio of fitted rates", 2, 1, None, None),
        ]
        original = parse_text(EXAMPLE, "nominal")
        for title, row, field, bin_number, column in cases:
            with self.subTest(title=title, row=row, field=field):
                line = line_number(title) + row
                width = len(EXAMPLE_LINES[line - 1].split()[field])
                edited = parse_text(edit_field(EXAMPLE, line, field, "9.87654"[:width]), "x")
                changed = [(b.number, c) for b, o in zip(edited.bins, original.bins) for c in COLUMNS if b[c] != o[c]]
                self.assertEqual(changed, [] if column is None else [(bin_number, column)])

    def test_layout_variations_that_change_nothing(self) -> None:
        cases = {
            "windows line ends": EXAMPLE.replace("\n", "\r\n"),
            "blank lines after the report": EXAMPLE + "\n  \n" + " \n" * 70000,
            "no trailing blanks": "".join(l.rstrip() + "\n" for l in EXAMPLE_LINES),
            "negative value and no leading zero": edit_field(EXAMPLE, line_number(" 0.330 0.014 0.021"), 0, "-.330"),
        }
        for name, text in cases.items():
            with self.subTest(name):
                report = parse_text(text, name)
                self.assertEqual(len(report.bins), 6)
                self.assertEqual(report.bins[0]["frag"].text, "6.358")


class Asterisks(unittest.TestCase):
    def test_field_of_asterisks_is_missing_with_its_place(self) -> None:
        frags = line_number(" 3.364 0.225 0.370")
        xsec = line_number("  6.41579  3.30893  1.87609  0.96501  0.34480  0.04934")
        text = edit_field(edit_field(EXAMPLE, frags, 1, "*****"), xsec, 2, "********")
        report = parse_text(text, "x")
        self.assertEqual([(b.number, c, b[c].line) for b, c in report.overflows()],
                         [(5, "frag_stat", frags), (6, "ger", xsec)])
        self.assertEqual((report.bins[1]["frag_stat"].text, report.bins[1]["frag_stat"].value), ("", None))
        self.assertEqual(report.bins[1]["frag"].text, "3.364")

    def test_asterisks_in_a_block_not_used(self) -> None:
        text = edit_field(EXAMPLE, line_number("  0.77492  1.32041  0.58688"), 0, "********")
        self.assertEqual(parse_text(text, "x").overflows(), [])


class NonFinite(unittest.TestCase):
    def test_infinities_and_nans_read_as_printed(self) -> None:
        report = parse_text(non_finite(EXAMPLE), "x")
        bin6 = report.bins[2]
        self.assertEqual([(b.number, c, b[c].text) for b, c in report.non_finite()],
                         [(6, "rate", "inf"), (6, "rate_stat", "-inf"), (6, "rate_syst", "nan"),
                          (6, "frag", "inf"), (6, "frag_stat", "-nan"), (6, "frag_syst", "inf")])
        self.assertEqual((bin6["rate_stat"].value, bin6["frag"].finite), (float("-inf"), False))
        self.assertEqual(report.overflows(), [])


class BadReports(unittest.TestCase):
    def test_message_names_the_line_and_what_was_expected(self) -> None:
        rates_row_2 = line_number(" 0.1682 0.0113 0.0185")
        cases = [
            # name, report text, line, words of the message
            ("empty file", "", 1, "not an xprates report: the file is empty"),
            ("no header", EXAMPLE.split("\n", 1)[1], 1, "not an xprates report: expected its header line"),
            ("systab's table", " ********* cs *** rate ****\n", 1, "not an xprates report"),
            ("binary", "\x89PNG\r\n\x1a\n", 1, "found '?PNG'"),
            ("only its header: a failed run", first_lines(HEADER_LINES), HEADER_LINES + 1,
             "the report stops after its header (expected the line 'gen done')"),
            ("failure report alone", FAILURE_REPORT, 1,
             "xprates failure report, the run failed: open: No such file or directory (unit 93 named dafit3.dat)"),
            ("failure report, then the header (2>&1)", FAILURE_REPORT + first_lines(HEADER_LINES), 1,
             "xprates failure report"),
            ("header, then the failure report", first_lines(HEADER_LINES) + FAILURE_REPORT, HEADER_LINES + 1,
             "xprates failure report"),
            ("truncated in the bias factors", first_lines(7), 8, "end of file where bin 4 and its bias factor was expected"),
            ("truncated after a block title", first_lines(rates_row_2 - 2), rates_row_2 - 1,
             "end of file where 3 numbers (row 1 of 'rates') was expected"),
            ("truncated before the last row", first_lines(len(EXAMPLE_LINES) - 1), len(EXAMPLE_LINES),
             "row 6 of 'frags'"),
            ("last line cut off", EXAMPLE[:-3], len(EXAMPLE_LINES), "the last line is cut off"),
            ("a row one number short", replace_line(EXAMPLE, " 0.1682 0.0113 0.0185", " 0.1682 0.0113"), rates_row_2,
             "expected 3 numbers (row 2 of 'rates'), found ' 0.1682 0.0113'"),
            ("not a number", edit_field(EXAMPLE, 52, 1, "3.2.243"), 52, "expected 6 numbers (row 2 of 'Cross-sections')"),
            ("a block missing", EXAMPLE.replace(" apply correction now\n  \n", ""), line_number(" apply correction now"),
             "expected the line 'apply correction now'"),
            ("two reports in one file", EXAMPLE + EXAMPLE, len(EXAMPLE_LINES) + 1, "expected the end of the report"),
            ("a word without line end: no report, not a truncated one", "hello", 1,
             "not an xprates report: expected its header line 'THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION',"
             " found 'hello'"),
            ("the header cut off", EXAMPLE[:20], 1, "the last line is cut off"),
            ("a number cut off in the last row", EXAMPLE[:-2], len(EXAMPLE_LINES), "the last line is cut off"),
            ("endless line (/dev/zero)", "\0" * 5000, 1, "not an xprates report: a line longer than 1024 characters"),
            ("endless line after the report", EXAMPLE + "\n" * 70000 + "\0" * 70000, len(EXAMPLE_LINES) + 70001,
             "expected the end of the report, found '?????"),
        ]
        for name, text, line, message in cases:
            with self.subTest(name):
                with self.assertRaises(ReportError) as caught:
                    parse_text(text, "in.txt")
                self.assertTrue(str(caught.exception).startswith(f"in.txt:{line}: "), str(caught.exception))
                self.assertIn(message, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))


class Files(unittest.TestCase):
    def test_unreadable_file_is_named(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            for path, reason in ((Path(folder) / "missing.txt", "No such file"), (Path(folder), "Is a directory")):
                with self.subTest(reason), self.assertRaises(ReportError) as caught:
                    read_report(str(path))
                self.assertTrue(str(caught.exception).startswith(f"{path}: cannot read it: "))
                self.assertIn(reason, str(caught.exception))

    def test_default_labels(self) -> None:
        self.assertEqual([default_label(p) for p in ("runs/nominal.txt", "bias.up.out", "plain", "-")],
                         ["nominal", "bias.up", "plain", "stdin"])


if __name__ == "__main__":
    unittest.main()

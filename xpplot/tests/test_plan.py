"""The plan of a run: what each output leaves out of the reports and why,
told once per field, and what the figure, the table and the record are given.
In-process, on edited copies of the example report; needs no matplotlib."""

from __future__ import annotations

import math
import unittest
from decimal import Decimal

from support import EXAMPLE, EXAMPLE_LINES, NEGATIVE, ZERO_ERRORS, replace_line, shifted, with_lines

from xpplot.plan import FIGURE, GENERATOR, NOMINAL, RECORD, TABLE, find_nominal, make_plan, ratio_range
from xpplot.report import parse_text

ALL = (FIGURE, TABLE, RECORD)
GER = "  6.41579  3.30893  1.87609  0.96501  0.34480  0.04934"
DAR = "  6.35790  3.36416  1.84231  0.99571  0.32967  0.04692"
FRAGS_5 = " 3.364 0.225 0.370"
RATES_4 = " 0.3179 0.0248 0.0474"
ASTERISKS = "a field of asterisks (value too wide for its column)"


def edited(old: str, new: str, text: str = EXAMPLE) -> str:
    return replace_line(text, old, new)


def at_line(line: int, old: str, new: str) -> str:
    """The example with `old` replaced by `new` in line `line` (from 1), for
    lines that the report prints twice."""
    return with_lines(EXAMPLE, {line: EXAMPLE_LINES[line - 1].rstrip("\n").replace(old, new)})


class Notes(unittest.TestCase):
    def test_what_each_output_leaves_out_and_why(self) -> None:
        point, gap = "no point in the top panel", "a gap in the generator's step of the top panel"
        cases = [
            # name, report texts (the first the nominal), outputs, ratio, the notes (report, line, message)
            ("an error of asterisks in every output", [edited(FRAGS_5, " 3.364 ***** 0.370")], ALL, None,
             [(0, 70, f"bin 5, column frag_stat: {ASTERISKS}; {point}, an empty cell in the table,"
                      " left out of its point in the record")]),
            ("a value of asterisks in the record alone: its errors are not told", [edited(FRAGS_5, " ***** ***** 0.370")],
             (RECORD,), None, [(0, 70, f"bin 5, column frag: {ASTERISKS}; '-' in the record")]),
            ("a NaN of the generator in the figure", [edited(GER, GER.replace("1.87609", "    nan"))], (FIGURE,), None,
             [(0, 51, f"bin 6, column ger: nan (not a finite number); {gap}")]),
            ("a column no output asked for uses", [edited(GER, GER.replace("1.87609", "********"))], (RECORD,), None, []),
            ("in the table only, as printed", [edited(GER, GER.replace("1.87609", "    -inf"))], (TABLE,), None,
             [(0, 51, "bin 6, column ger: -inf (not a finite number); as printed in the table")]),
            ("data over generator, drawn", [at_line(57, "0.98199", "    nan")], (FIGURE,),
             GENERATOR, [(0, 57, "bin 6, column dar_over_ger: nan (not a finite number); no point in the lower panel")]),
            ("data over generator, not drawn over the nominal",
             [at_line(57, "0.98199", "    nan")], (FIGURE,), NOMINAL, []),
            ("MC over generator", [at_line(56, " 0.98897", "********")], (FIGURE,), None,
             [(0, 56, f"bin 5, column mcr_over_ger: {ASTERISKS}; a gap in the MC's step of the lower panel")]),
            ("a rate without a number: the data's error bars over the generator",
             [edited(RATES_4, " 0.3179 ****** 0.0474")], (FIGURE,), GENERATOR,
             [(0, 62, f"bin 4, column rate_stat: {ASTERISKS}; no error bars in the lower panel")]),
            ("a rate of the nominal without a number: its band",
             [edited(RATES_4, " 0.3179 ****** 0.0474"), EXAMPLE], (FIGURE,), None,
             [(0, 62, f"bin 4, column rate_stat: {ASTERISKS}; no error band in the lower panel")]),
            ("a rate of a variation: not drawn over the nominal", [EXAMPLE, edited(RATES_4, " 0.3179 ****** 0.0474")],
             (FIGURE,), None, []),
            ("values the logarithmic axis cannot show", [NEGATIVE], (FIGURE, TABLE), None,
             [(0, 52, "bin 8, column mcr: -0.34740 (not positive); a gap in the MC's step of the top panel, whose"
                      " axis is logarithmic"),
              (0, 73, f"bin 8, column frag: -.330 (not positive); {point}, whose axis is logarithmic")]),
            ("a nominal of zero", [edited(DAR, DAR.replace("0.99571", "0.00000")), EXAMPLE], (FIGURE,), None,
             [(0, 53, "bin 7, column dar: 0.00000 (zero); no ratio to the nominal in the lower panel")]),
            ("a nominal of zero alone: nothing to divide", [edited(DAR, DAR.replace("0.99571", "0.00000"))], (FIGURE,),
             NOMINAL, []),
            ("a generator the same in every report is told once",
             [edited(GER, GER.replace("1.87609", "    -nan"))] * 3, (FIGURE,), None,
             [(0, 51, f"bin 6, column ger: -nan (not a finite number); {gap}")]),
            ("errors that print as zero", [ZERO_ERRORS], ALL, None,
             [(0, 74, "bin 9, report 'r0': frag_stat 0.000 and frag_syst 0.000 (all zero); the record gives this"
                      " point no errors")]),
            ("errors that print as zero, no record", [ZERO_ERRORS], (FIGURE, TABLE), None, []),
        ]
        for name, texts, outputs, ratio, notes in cases:
            with self.subTest(name):
                reports = [(f"r{i}", parse_text(text, f"r{i}.txt")) for i, text in enumerate(texts)]
                plan = make_plan(reports, outputs, ratio=ratio)
                self.assertEqual([(n.source, n.line, n.message) for n in plan.notes],
                                 [(f"r{i}.txt", line, message) for i, line, message in notes])


class Outputs(unittest.TestCase):
    def test_what_the_outputs_are_given(self) -> None:
        text = edited(FRAGS_5, " 3.364 ***** 0.370", edited(DAR, DAR.replace("0.99571", "  -inf")))
        variation = shifted(EXAMPLE, 6, 1.01)
        plan = make_plan([("nominal", parse_text(EXAMPLE, "a")), ("x", parse_text(text, "b")),
                          ("up", parse_text(variation, "c"))])
        self.assertEqual(plan.ratio, NOMINAL)
        # The table: every field as printed, asterisks as an empty cell.
        self.assertEqual(plan.rows[7][4:10], ("0.1682", "0.0113", "0.0185", "3.364", "", "0.370"))
        # The record: the value as printed, an error without a number left out.
        point = plan.record_points(1, ("frag", "frag_stat", "frag_syst"))[1]
        self.assertEqual((point.value, point.errors), (Decimal("3.364"), (("frag_syst", Decimal("0.370")),)))
        # The figure: no point where an error has no number; each report over
        # the nominal from its cross-section row's digits.
        self.assertTrue(math.isnan(plan.drawn[1].frag[1]))
        self.assertEqual(plan.drawn[2].ratio, (1.0, 1.0, float(f"{1.84231 * 1.01:.5f}") / 1.84231, 1.0, 1.0, 1.0))
        self.assertTrue(math.isnan(plan.drawn[1].ratio[3]))
        self.assertEqual([math.isnan(v) for v in plan.drawn[0].ratio], [True] * 6)  # the nominal is the line at 1
        # The generator and MC, the same in every report, are the nominal's.
        self.assertEqual([(d.own_ger, d.own_mcr) for d in plan.drawn], [(True, True), (False, False), (False, False)])
        # The nominal's relative errors, from its rates: 0.0248 / 0.3179.
        self.assertAlmostEqual(plan.band_stat[0], 0.0248 / 0.3179)
        self.assertAlmostEqual(plan.band_total[0], math.hypot(0.0248, 0.0474) / 0.3179)

    def test_the_mc_of_a_variation_where_it_differs(self) -> None:
        plan = make_plan([("nominal", parse_text(EXAMPLE, "a")), ("MC", parse_text(shifted(EXAMPLE, 5, 0.99, mc=True), "b"))])
        mc = plan.drawn[1]
        self.assertEqual([not math.isnan(v) for v in mc.mcr], [False, True, False, False, False, False])
        self.assertEqual([round(v, 5) if v == v else None for v in mc.mc_ratio], [None, 0.99, None, None, None, None])
        self.assertTrue(mc.own_mc_ratio)
        self.assertEqual(mc.ratio, (1.0,) * 6)

    def test_the_range_of_the_lower_panel(self) -> None:
        cases = [
            # name, reports, ratio, half the range
            ("a 1% shift over the nominal", [EXAMPLE, shifted(EXAMPLE, 4, 1.01)], None, 1.3 * 0.01),
            ("nothing shifted", [EXAMPLE, EXAMPLE], None, 0.005),
            ("one report over itself: its total errors", [EXAMPLE], NOMINAL, 1.3 * math.hypot(0.0248, 0.0474) / 0.3179),
            ("over the generator: the data's error bars", [EXAMPLE], GENERATOR,
             1.3 * (1 - 0.99098 * (1 - math.hypot(0.0248, 0.0474) / 0.3179))),
        ]
        for name, texts, ratio, half in cases:
            with self.subTest(name):
                plan = make_plan([(f"r{i}", parse_text(t, "x")) for i, t in enumerate(texts)], ratio=ratio)
                low, high = ratio_range(plan)
                self.assertAlmostEqual(high - 1, half, places=4)
                self.assertAlmostEqual(1 - low, half, places=4)


class Nominal(unittest.TestCase):
    def test_the_nominal_by_label_or_number(self) -> None:
        labels = ["nominal", "up", "2", "up "]
        cases = [
            # choice, index or the words of the refusal
            (None, 0), ("up", 1), ("2", 2), ("4", 3), ("1", 0),
            ("down", "--nominal 'down': no report has this label, nor this number (1 to 4)"),
            ("5", "--nominal '5': no report has this label, nor this number (1 to 4)"),
            ("0", "--nominal '0': no report has this label"),
            ("\u0661", "--nominal '\u0661': no report has this label"),  # a digit, but not 0 to 9
        ]
        for choice, expected in cases:
            with self.subTest(choice=choice):
                if isinstance(expected, int):
                    self.assertEqual(find_nominal(choice, labels), expected)
                else:
                    with self.assertRaises(ValueError) as caught:
                        find_nominal(choice, labels)
                    self.assertTrue(str(caught.exception).startswith(expected), str(caught.exception))
        with self.assertRaisesRegex(ValueError, "2 reports have this label; give its number"):
            find_nominal("up", ["up", "up"])


if __name__ == "__main__":
    unittest.main()

"""The CSV table against the numbers of the example's expected output."""

from __future__ import annotations

import csv
import io
import unittest

from support import EXAMPLE, SYSTAB, replace_line

from xpplot.plan import TABLE, make_plan
from xpplot.report import parse_text
from xpplot.systab import parse_systab
from xpplot.table import write_csv

# The example's final listing, copied by hand from expected-output.txt.
EXPECTED = """\
report,bin,xp_low,xp_high,rate,rate_stat,rate_syst,frag,frag_stat,frag_syst,ger,mcr,dar,mcr_over_ger,dar_over_ger
nominal,4,0.05,0.1,0.3179,0.0248,0.0474,6.358,0.496,0.947,6.41579,6.43970,6.35790,1.00373,0.99098
nominal,5,0.1,0.15,0.1682,0.0113,0.0185,3.364,0.225,0.370,3.30893,3.27243,3.36416,0.98897,1.01669
nominal,6,0.15,0.2,0.0921,0.0051,0.0087,1.842,0.101,0.173,1.87609,1.88677,1.84231,1.00569,0.98199
nominal,7,0.2,0.3,0.0996,0.0043,0.0088,0.996,0.043,0.088,0.96501,0.96117,0.99571,0.99602,1.03182
nominal,8,0.3,0.5,0.0659,0.0027,0.0042,0.330,0.014,0.021,0.34480,0.34740,0.32967,1.00754,0.95612
nominal,9,0.5,1,0.0235,0.0014,0.0017,0.047,0.003,0.003,0.04934,0.04875,0.04692,0.98803,0.95089
"""


def table(*reports: tuple[str, str]) -> str:
    out = io.StringIO()
    write_csv(out, make_plan([(label, parse_text(text, label)) for label, text in reports], (TABLE,)))
    return out.getvalue()


class Table(unittest.TestCase):
    def test_example(self) -> None:
        self.assertEqual(table(("nominal", EXAMPLE)), EXPECTED)

    def test_reports_in_order_with_their_labels(self) -> None:
        varied = replace_line(EXAMPLE, " 6.358 0.496 0.947", " 6.871 0.536 1.023")
        rows = list(csv.DictReader(io.StringIO(table(("nominal", EXAMPLE), ("bias up, 2%", varied)))))
        self.assertEqual([(r["report"], r["bin"]) for r in rows],
                         [("nominal", str(b)) for b in range(4, 10)] + [("bias up, 2%", str(b)) for b in range(4, 10)])
        self.assertEqual([rows[0]["frag"], rows[6]["frag"], rows[6]["frag_syst"]], ["6.358", "6.871", "1.023"])

    def test_asterisks_give_an_empty_cell(self) -> None:
        text = replace_line(EXAMPLE, " 0.330 0.014 0.021", " 0.330 ***** 0.021")
        row = table(("nominal", text)).splitlines()[5]
        self.assertEqual(row, "nominal,8,0.3,0.5,0.0659,0.0027,0.0042,0.330,,0.021,0.34480,0.34740,0.32967,1.00754,0.95612")

    def test_systab_columns_by_bin(self) -> None:
        # Each row goes on with its bin's cs, rate and errors of systab's table
        # (bin 4 is systab's first bin, bin 9 its last).
        out = io.StringIO()
        write_csv(out, make_plan([("nominal", parse_text(EXAMPLE, "nominal"))], (TABLE,)),
                  parse_systab(io.StringIO(SYSTAB), "systab.txt"))
        rows = out.getvalue().splitlines()
        self.assertEqual(rows[0], EXPECTED.splitlines()[0] + ",systab_cs,systab_rate,d0_pct,eg_pct,mat_pct,bra_pct,rng_pct,sys_pct,sta_pct")
        self.assertEqual(rows[1], EXPECTED.splitlines()[1] + ",4.444300,0.222215,8.5,10.6,2.5,0.7,1.7,13.9,7.8")
        self.assertEqual(rows[6], EXPECTED.splitlines()[6] + ",0.027800,0.013900,2.5,1.8,4.8,0.7,1.1,5.9,2.9")

    def test_systab_columns_for_every_report(self) -> None:
        # systab's table is one, for every report: a variation's rows get the
        # same numbers by bin as the nominal's, its first row bin 4's.
        reports = [("nominal", parse_text(EXAMPLE, "nominal")), ("up", parse_text(EXAMPLE, "up"))]
        out = io.StringIO()
        write_csv(out, make_plan(reports, (TABLE,), nominal=1), parse_systab(io.StringIO(SYSTAB), "systab.txt"))
        rows = list(csv.reader(io.StringIO(out.getvalue())))
        self.assertEqual(len(rows), 13)
        self.assertEqual([row[:2] for row in rows[7:]], [["up", str(b)] for b in range(4, 10)])
        self.assertEqual([row[15:] for row in rows[7:]], [row[15:] for row in rows[1:7]])
        self.assertEqual(rows[7][15:17], ["4.444300", "0.222215"])


if __name__ == "__main__":
    unittest.main()

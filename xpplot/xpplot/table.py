"""The numbers of xprates reports as a CSV table."""

from __future__ import annotations

import csv
from typing import TextIO

from .plan import Plan
from .report import ANALYSIS_BINS, COLUMNS
from .systab import Systab

CSV_HEADER = ("report", "bin", "xp_low", "xp_high", *COLUMNS)
# With systab's table: the bin's cross-section and rate, and its errors in
# percent by row of systab.
SYSTAB_HEADER = ("systab_cs", "systab_rate", "d0_pct", "eg_pct", "mat_pct", "bra_pct", "rng_pct", "sys_pct", "sta_pct")


def write_csv(out: TextIO, plan: Plan, systab: Systab | None = None) -> None:
    """One row per labelled report and analysis bin, as `plan` gives it:
    every number as the report prints it, a field of asterisks an empty
    cell.  With `systab`, each row goes on with the bin's numbers of
    systab's table, as printed (its overall errors belong to no bin, and are
    not written)."""
    writer = csv.writer(out, lineterminator="\n")
    if systab is None:
        writer.writerow(CSV_HEADER)
        writer.writerows(plan.rows)
        return
    # systab's six bins are the analysis bins, in order; a row names its bin.
    by_bin = {
        str(number): (systab.cs[index].text, systab.rate[index].text, *(row.bins[index].text for row in systab.rows))
        for index, number in enumerate(ANALYSIS_BINS)
    }
    writer.writerow(CSV_HEADER + SYSTAB_HEADER)
    writer.writerows(row + by_bin[row[1]] for row in plan.rows)

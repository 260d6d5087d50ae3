"""The numbers of xprates reports as a CSV table."""

from __future__ import annotations

import csv
from typing import Sequence, TextIO

from .report import COLUMNS, Report
from .systab import Systab

HEADER = ("report", "bin", "xp_low", "xp_high", *COLUMNS)
# With systab's table: the bin's cross-section and rate, and its errors in
# percent by row of systab.
SYSTAB_HEADER = ("systab_cs", "systab_rate", "d0_pct", "eg_pct", "mat_pct", "bra_pct", "rng_pct", "sys_pct", "sta_pct")


def write_csv(out: TextIO, reports: Sequence[tuple[str, Report]], systab: Systab | None = None) -> None:
    """One row per labelled report and analysis bin, every number as the
    report prints it; a field of asterisks gives an empty cell.  With
    `systab`, each row goes on with the bin's numbers of systab's table, as
    printed (its overall errors belong to no bin, and are not written)."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(HEADER + (SYSTAB_HEADER if systab is not None else ()))
    for label, report in reports:
        for index, b in enumerate(report.bins):
            extra = ()
            if systab is not None:
                extra = (systab.cs[index].text, systab.rate[index].text, *(row.bins[index].text for row in systab.rows))
            writer.writerow((label, b.number, b.xp_low, b.xp_high, *(b[c].text for c in COLUMNS), *extra))

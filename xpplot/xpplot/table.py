"""The numbers of xprates reports as a CSV table."""

from __future__ import annotations

import csv
from typing import TextIO

from .plan import Plan
from .report import COLUMNS

HEADER = ("report", "bin", "xp_low", "xp_high", *COLUMNS)


def write_csv(out: TextIO, plan: Plan) -> None:
    """One row per labelled report and analysis bin, every number as the
    report prints it; a field of asterisks gives an empty cell."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(HEADER)
    writer.writerows(plan.rows)

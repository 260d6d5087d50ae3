"""The numbers of xprates reports as a CSV table."""

from __future__ import annotations

import csv
from typing import Sequence, TextIO

from .report import COLUMNS, Report

HEADER = ("report", "bin", "xp_low", "xp_high", *COLUMNS)


def write_csv(out: TextIO, reports: Sequence[tuple[str, Report]]) -> None:
    """One row per labelled report and analysis bin, every number as the
    report prints it; a field of asterisks gives an empty cell."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(HEADER)
    for label, report in reports:
        for b in report.bins:
            writer.writerow((label, b.number, b.xp_low, b.xp_high, *(b[c].text for c in COLUMNS)))

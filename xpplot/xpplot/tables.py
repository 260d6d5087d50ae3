"""The tables of the HEPData record, one entry each, and the names of the
record's files.  The metadata file (meta.py) knows the tables by their key
and default name, the record (hepdata.py) writes each from its entry, the
plan (plan.py) gives the points of each table of the reports' numbers.
Pure Python."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class RecordTable:
    """One table: its key in the metadata file, the name it has unless the
    file names it, its file in the record; for a table of the reports, the
    report's column of the value and, per error, its column and label in
    the record; the header of the values, HEPData's observable (None: none
    fits) and the description."""

    key: str
    name: str
    file: str
    value: str | None
    errors: tuple[tuple[str, str], ...]
    header: str
    observable: str | None
    description: str

    @property
    def columns(self) -> tuple[str, ...]:
        """The report's columns of a point: the value, then its errors."""
        assert self.value is not None
        return (self.value, *(column for column, _ in self.errors))


# systab's table is the last: written only with --systab, from systab's
# output, its columns systab's rows.
TABLES = (
    RecordTable(
        "fragmentation_function", "Fragmentation function", "fragmentation_function.yaml",
        "frag", (("frag_stat", "stat"), ("frag_syst", "sys")),
        "$1/\\sigma\\,d\\sigma/dx_{p}$", "1/SIG*DSIG/DX",
        "Bias-corrected fragmentation function $1/\\sigma\\,d\\sigma/dx_{p}$ of the data in the six analysis bins"
        " of $x_{p}$, with its statistical and systematic errors (the lines under 'frags')."),
    RecordTable(
        "corrected_rates", "Corrected rates", "corrected_rates.yaml",
        "rate", (("rate_stat", "stat"), ("rate_syst", "sys")),
        "rate in the bin", "1/SIG*SIG",
        "Bias-corrected data rates in the six analysis bins of $x_{p}$ (the fragmentation function times the"
        " bin width), with their statistical and systematic errors (the lines under 'rates')."),
    RecordTable(
        "systematic_errors", "Systematic errors", "systematic_errors.yaml", None, (), "", None,
        "Relative errors in percent of the data in the six analysis bins of $x_{p}$, as printed by systab: each"
        " systematic source (d0, eg, mat, bra, rng), the five combined in quadrature, and the statistical error,"
        " with the cross-section (cs) and rate of each bin. The last row, $x_{p}$ over the six bins, holds the"
        " overall errors: each source combined over the bins in quadrature weighted by the bins' rates, and for"
        " the combined systematic error the quadrature sum of the five sources' overall errors."),
)
BY_KEY = {t.key: t for t in TABLES}
# The tables of the reports' numbers, and systab's.
REPORT_TABLES = tuple(t for t in TABLES if t.value is not None)
SYSTAB_KEY = "systematic_errors"

SUBMISSION = "submission.yaml"
# The figure of the run, as a PNG with its thumbnail, linked from the table
# it shows.
IMAGE = "fragmentation.png"
THUMBNAIL = "thumb_fragmentation.png"
FIGURE_TABLE = "fragmentation_function"
# Every file a record of xpplot's can hold.
RECORD_FILES = frozenset({SUBMISSION, IMAGE, THUMBNAIL, *(t.file for t in TABLES)})
# The first line of each YAML file of a record xpplot writes (a comment to
# YAML and to HEPData), by which a folder is known as one of xpplot's
# records; and the first bytes of every PNG file.
MARK = b"# A HEPData record written by xpplot.\n"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

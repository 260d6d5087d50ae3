"""The reports as a HEPData submission (format 1.1): submission.yaml and
one YAML file per table, written by python3-yaml's safe dumper.

Every number is written from the text the report prints, so that it reads
back as exactly that decimal ('0.996', never 0.99600000000000002); a field
of asterisks, an infinity or a NaN gives the value '-', HEPData's mark of a
missing value, and an error that is one of those is left out of its point.
A symmetric error is a width: a negative value's errors, printed negative,
are written as their size.  HEPData refuses a point whose errors are all
zero, as they print for a zero yield: such a point is given no errors.
Those rules are the plan's (plan.py), which gives each point.
"""

from __future__ import annotations

import gzip
import io
import os
import tarfile
import zipfile
from decimal import Decimal
from typing import Any, Sequence

import yaml

from .plan import RECORD, Plan, RecordPoint, make_plan
from .report import Report

ARCHIVES = (".zip", ".tar.gz", ".tgz")

XP = {"name": "$x_{p}$"}

# name, data file, the columns of value and errors, header of the values,
# observable, description
TABLES = (
    ("Fragmentation function", "fragmentation_function.yaml", ("frag", "frag_stat", "frag_syst"),
     "$1/\\sigma\\,d\\sigma/dx_{p}$", "1/SIG*DSIG/DX",
     "Bias-corrected fragmentation function $1/\\sigma\\,d\\sigma/dx_{p}$ of the data in the six analysis bins"
     " of $x_{p}$, with its statistical and systematic errors (the lines under 'frags')."),
    ("Corrected rates", "corrected_rates.yaml", ("rate", "rate_stat", "rate_syst"),
     "rate in the bin", "1/SIG*SIG",
     "Bias-corrected data rates in the six analysis bins of $x_{p}$ (the fragmentation function times the"
     " bin width), with their statistical and systematic errors (the lines under 'rates')."),
)


class _Dumper(yaml.SafeDumper):
    """The safe dumper, with decimals written as the YAML floats they are."""


def _represent_decimal(dumper: yaml.SafeDumper, number: Decimal) -> yaml.ScalarNode:
    # Fixed-point digits with a point, which every YAML reader takes as a
    # float (YAML 1.1 wants the point, '-.330' it would read as text).
    text = format(number, "f")
    if "." not in text:
        text += ".0"
    return dumper.represent_scalar("tag:yaml.org,2002:float", text)


_Dumper.add_representer(Decimal, _represent_decimal)


def _point(point: RecordPoint, columns: Sequence[str]) -> dict[str, Any]:
    result: dict[str, Any] = {"value": "-" if point.value is None else point.value}
    if point.errors:
        labels = {columns[1]: "stat", columns[2]: "sys"}
        result["errors"] = [{"symerror": size, "label": labels[c]} for c, size in point.errors]
    return result


def _dump(documents: Sequence[Any]) -> bytes:
    text = yaml.dump_all(documents, Dumper=_Dumper, sort_keys=False, allow_unicode=True, width=100)
    return text.encode("utf-8")


def _shown(name: str) -> str:
    """A file name as text: bytes that are not UTF-8 as \\xNN."""
    return os.fsencode(name).decode("utf-8", "backslashreplace")


def record(reports: Sequence[tuple[str, Report]], plan: Plan | None = None) -> dict[str, bytes]:
    """The files of the submission, by name, as `plan` (by default, a plan
    of the record alone) gives its points."""
    plan = plan or make_plan(reports, (RECORD,))
    sources = ", ".join(f"{_shown(r.source)} (label '{label}')" for label, r in reports)
    comment = (
        "The bias-corrected fragmentation function and rates of the data in the six analysis bins of x_p,"
        " each with its statistical and systematic error, as printed by xprates; one dependent variable per"
        f" xprates report, told apart by its qualifier 'report'. Reports: {sources}."
    )
    files = {}
    submission: list[dict[str, Any]] = [{"comment": comment}]
    for name, data_file, columns, header, observable, description in TABLES:
        submission.append({
            "name": name,
            "description": description,
            "keywords": [{"name": "observables", "values": [observable]}],
            "data_file": data_file,
        })
        bins = reports[0][1].bins
        table = {
            "independent_variables": [{"header": XP, "values": [{"low": b.xp_low, "high": b.xp_high} for b in bins]}],
            "dependent_variables": [
                {
                    "header": {"name": header},
                    "qualifiers": [{"name": "report", "value": label}],
                    "values": [_point(p, columns) for p in plan.record_points(index, columns)],
                }
                for index, (label, report) in enumerate(reports)
            ],
        }
        files[data_file] = _dump([table])
    files["submission.yaml"] = _dump(submission)
    return files


def is_archive(out: str) -> bool:
    return out.endswith(ARCHIVES)


def archive(out: str, files: dict[str, bytes]) -> bytes:
    """The files as the archive that `out` names by its extension, at its
    top level, with fixed times so that the same reports give the same bytes."""
    data = io.BytesIO()
    if out.endswith(".zip"):
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in files.items():
                info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
                info.external_attr = 0o644 << 16
                z.writestr(info, content, zipfile.ZIP_DEFLATED)
    else:
        with gzip.GzipFile(fileobj=data, mode="wb", mtime=0) as packed, tarfile.open(fileobj=packed, mode="w") as tar:
            for name, content in files.items():
                info = tarfile.TarInfo(name)
                info.size, info.mode = len(content), 0o644
                tar.addfile(info, io.BytesIO(content))
    return data.getvalue()

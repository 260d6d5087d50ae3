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

What the reports cannot know comes from the metadata file (meta.py): the
comment, the record's ids and each table's location, keywords, qualifiers
and licence.  Without it the comment names the reports by their labels.
systab's table (--systab) is a third table, and the figure of the run, as a
PNG with a thumbnail, is linked from the table it shows.  The archive's
entries come in a fixed order with fixed times, so that the same inputs
give the same bytes.
"""

from __future__ import annotations

import gzip
import io
import tarfile
import zipfile
from decimal import Decimal
from typing import Any, Sequence

import yaml

from .meta import KEYWORDS, REPORT_QUALIFIER, Meta, Number
from .tables import MARK
from .plan import RECORD, Plan, RecordPoint, make_plan
from .report import Bin, Report
from .systab import NAMES as SYSTAB_NAMES, Systab
from .tables import BY_KEY, FIGURE_TABLE, IMAGE, REPORT_TABLES, SUBMISSION, SYSTAB_KEY, THUMBNAIL, RecordTable

XP = {"name": "$x_{p}$"}


class _Dumper(yaml.SafeDumper):
    """The safe dumper, with decimals written as the YAML floats they are,
    and every value written where it stands (no anchors and aliases)."""

    def ignore_aliases(self, data: Any) -> bool:
        return True


def _represent_decimal(dumper: yaml.SafeDumper, number: Decimal) -> yaml.ScalarNode:
    # Fixed-point digits with a point, which every YAML reader takes as a
    # float (YAML 1.1 wants the point, '-.330' it would read as text).
    text = format(number, "f")
    if "." not in text:
        text += ".0"
    return dumper.represent_scalar("tag:yaml.org,2002:float", text)


def _represent_number(dumper: yaml.SafeDumper, number: Number) -> yaml.ScalarNode:
    # A number of the metadata file, as the file writes it.
    return dumper.represent_scalar(number.tag, str.__str__(number))


_Dumper.add_representer(Decimal, _represent_decimal)
_Dumper.add_representer(Number, _represent_number)


def _point(point: RecordPoint, table: RecordTable) -> dict[str, Any]:
    result: dict[str, Any] = {"value": "-" if point.value is None else point.value}
    if point.errors:
        labels = dict(table.errors)
        result["errors"] = [{"symerror": size, "label": labels[c]} for c, size in point.errors]
    return result


def _dump(documents: Sequence[Any]) -> bytes:
    """The YAML file of `documents`, after xpplot's mark."""
    text = yaml.dump_all(documents, Dumper=_Dumper, sort_keys=False, allow_unicode=True, width=100)
    return MARK + text.encode("utf-8")


def _table_entry(table: RecordTable, meta: Meta | None, resources: Sequence[dict[str, str]]) -> dict[str, Any]:
    """The table's document of submission.yaml, with what `meta` gives it."""
    given = meta.table(table.key) if meta is not None else None
    description, observable, data_file = table.description, table.observable, table.file
    entry: dict[str, Any] = {"name": (given and given.name) or table.name}
    if given is not None and given.location is not None:
        entry["location"] = given.location
    entry["description"] = (given and given.description) or description
    keywords = {**({"observables": [observable]} if observable else {}), **(given.keywords if given is not None else {})}
    entry["keywords"] = [{"name": name, "values": keywords[name]} for name in KEYWORDS if name in keywords]
    entry["data_file"] = data_file
    if given is not None and given.data_license is not None:
        entry["data_license"] = dict(given.data_license)
    if resources:
        entry["additional_resources"] = [dict(r) for r in resources]
    return entry


def _qualifiers(meta: Meta | None, key: str) -> list[dict[str, Any]]:
    return [q.as_yaml() for q in meta.table(key).qualifiers] if meta is not None else []


def _systab_table(systab: Systab, bins: Sequence[Bin], qualifiers: list[dict[str, Any]]) -> dict[str, Any]:
    """systab's table: a row per analysis bin and a last one, x_p over the
    six bins, for the overall errors; a column per row of systab."""
    edges = [{"low": b.xp_low, "high": b.xp_high} for b in bins]
    whole = {"low": bins[0].xp_low, "high": bins[-1].xp_high}

    def variable(header: dict[str, str], values: Sequence[Decimal | str]) -> dict[str, Any]:
        out: dict[str, Any] = {"header": header}
        if qualifiers:
            out["qualifiers"] = [dict(q) for q in qualifiers]
        out["values"] = [{"value": v} for v in values]
        return out

    variables = [
        variable({"name": "cross-section (cs)"}, [*(Decimal(n.text) for n in systab.cs), "-"]),
        variable({"name": "rate (cs times the bin width)"}, [*(Decimal(n.text) for n in systab.rate), "-"]),
    ]
    for row in systab.rows:
        variables.append(variable({"name": SYSTAB_NAMES[row.label], "units": "%"},
                                  [*(Decimal(n.text) for n in row.bins), Decimal(row.overall.text)]))
    return {"independent_variables": [{"header": XP, "values": [*edges, whole]}], "dependent_variables": variables}


def default_comment(reports: Sequence[tuple[str, Report]], systab: Systab | None) -> str:
    labels = ", ".join(f"'{label}'" for label, _ in reports)
    comment = (
        "The bias-corrected fragmentation function and rates of the data in the six analysis bins of x_p,"
        " each with its statistical and systematic error, as printed by xprates; one dependent variable per"
        f" xprates report, told apart by its qualifier 'report' (reports: {labels})."
    )
    if systab is not None:
        comment += " The table of systematic errors as printed by systab, per source, bin and overall, in percent."
    return comment


def record(reports: Sequence[tuple[str, Report]], plan: Plan | None = None, *, meta: Meta | None = None,
           systab: Systab | None = None, image: bytes | None = None,
           thumbnail: bytes | None = None) -> dict[str, bytes]:
    """The files of the submission, by name: the tables of the reports, as
    `plan` (by default, a plan of the record alone) gives their points, the
    table of `systab` if given, and the figure's PNG `image` with its
    `thumbnail` linked from the table the figure shows."""
    plan = plan or make_plan(reports, (RECORD,))
    files = {}
    first: dict[str, Any] = {"comment": (meta and meta.comment) or default_comment(reports, systab)}
    if meta is not None and meta.record_ids:
        first["record_ids"] = [dict(i) for i in meta.record_ids]
    submission: list[dict[str, Any]] = [first]
    bins = reports[0][1].bins
    for t in REPORT_TABLES:
        resources = []
        if image is not None and t.key == FIGURE_TABLE:
            resources = [{"location": IMAGE, "description": "Image file"}]
            if thumbnail is not None:
                resources.append({"location": THUMBNAIL, "description": "Thumbnail image file"})
        submission.append(_table_entry(t, meta, resources))
        qualifiers = _qualifiers(meta, t.key)
        table = {
            "independent_variables": [{"header": XP, "values": [{"low": b.xp_low, "high": b.xp_high} for b in bins]}],
            "dependent_variables": [
                {
                    "header": {"name": t.header},
                    "qualifiers": [*qualifiers, {"name": REPORT_QUALIFIER, "value": label}],
                    "values": [_point(p, t) for p in plan.record_points(index, t.columns)],
                }
                for index, (label, report) in enumerate(reports)
            ],
        }
        files[t.file] = _dump([table])
    if systab is not None:
        t = BY_KEY[SYSTAB_KEY]
        # No observable of HEPData's names fits a table of errors: only
        # what the metadata file gives.
        submission.append(_table_entry(t, meta, []))
        files[t.file] = _dump([_systab_table(systab, bins, _qualifiers(meta, t.key))])
    if image is not None:
        files[IMAGE] = image
        if thumbnail is not None:
            files[THUMBNAIL] = thumbnail
    # submission.yaml first, then the tables and images in the order listed.
    return {SUBMISSION: _dump(submission), **files}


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

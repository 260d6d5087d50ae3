"""The HEPData record of the example report: the format, checked against a
schema of what HEPData's submission format 1.1 requires (its own validator
is not packaged by Debian), every number against the printed one, the
metadata from the example's file, systab's table, the figure and its
thumbnail, bad metadata files, and the same bytes from the same inputs."""

from __future__ import annotations

import hashlib
import io
import re
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
from pathlib import Path
from decimal import Decimal
from typing import Any

from support import (EXAMPLE, EXAMPLE_PATH, run_main, META_PATH, NEGATIVE, SYSTAB, SYSTAB_PATH, ZERO_BIN, ZERO_ERRORS, non_finite,
                     replace_line, run_xpplot)

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"SKIP: {e} for {sys.executable}; install it with: apt-get install python3-yaml python3-jsonschema")
    sys.exit(77)

from xpplot.hepdata import record
from xpplot.meta import parse_meta
from xpplot.plan import RECORD as RECORD_OUTPUT, make_plan
from xpplot.report import Report, parse_text
from xpplot.systab import parse_systab

try:  # only the run that draws the figure needs it
    import matplotlib  # noqa: F401

    HAVE_MATPLOTLIB = True
except ImportError:
    HAVE_MATPLOTLIB = False

STRING = {"type": "string"}
NUMBER = {"type": "number"}
# A value is a number, or '-' where there is none.
VALUE = {"anyOf": [NUMBER, {"const": "-"}]}
HEADER = {"type": "object", "required": ["name"], "properties": {"name": STRING, "units": STRING}, "additionalProperties": False}


def _list(item: dict[str, Any], least: int = 0) -> dict[str, Any]:
    return {"type": "array", "items": item, "minItems": least}


def _object(required: list[str], **properties: Any) -> dict[str, Any]:
    return {"type": "object", "required": required, "properties": properties, "additionalProperties": False}


RECORD = _object(
    ["comment"], comment=STRING,
    record_ids=_list(_object(["type", "id"], type={"enum": ["inspire", "arXiv"]}, id={"type": ["integer", "string"]})),
)
LICENSE = _object(["name", "url"], name={"type": "string", "maxLength": 256}, url={"type": "string", "maxLength": 256},
                  description=STRING)
# A keyword's values are texts, the centre-of-mass energies positive numbers.
KEYWORD = {
    **_object(["name", "values"], name={"enum": ["reactions", "cmenergies", "observables", "phrases"]},
              values=_list({"type": ["string", "number"]}, 1)),
    "if": {"properties": {"name": {"const": "cmenergies"}}},
    "then": {"properties": {"values": {"items": {"type": "number", "exclusiveMinimum": 0}}}},
    "else": {"properties": {"values": {"items": STRING}}},
}
TABLE = _object(
    ["name", "description", "keywords", "data_file"],
    name={"type": "string", "maxLength": 64},
    location={"type": "string", "maxLength": 256},
    description=STRING,
    keywords=_list(KEYWORD),
    data_file=STRING,
    data_license=LICENSE,
    additional_resources=_list(_object(["location", "description"], location={"type": "string", "maxLength": 256},
                                       description=STRING), 1),
)
# A symmetric error is a width; HEPData refuses a point whose errors are all
# zero ("Uncertainties should not all be zero"): one that has none gives no
# errors at all.
ERRORS = {
    **_list(_object(["symerror", "label"], symerror={**NUMBER, "minimum": 0}, label={"enum": ["stat", "sys"]}), 1),
    "contains": {"properties": {"symerror": {"not": {"const": 0}}}},
}
DATA = _object(
    ["independent_variables", "dependent_variables"],
    independent_variables=_list(_object(["header", "values"], header=HEADER,
                                        values=_list(_object(["low", "high"], low=NUMBER, high=NUMBER))), 1),
    dependent_variables=_list(_object(
        ["header", "values"],
        header=HEADER,
        qualifiers=_list(_object(["name", "value"], name=STRING, value={"type": ["string", "number"]}, units=STRING)),
        values=_list(_object(["value"], value=VALUE, errors=ERRORS)),
    ), 1),
)

TABLES = {"fragmentation_function.yaml": ("frag", "frag_stat", "frag_syst"), "corrected_rates.yaml": ("rate", "rate_stat", "rate_syst")}


def load(reports: list[tuple[str, Report]], files: dict[str, bytes] | None = None) -> tuple[list[Any], dict[str, Any]]:
    """submission.yaml's documents and the tables by file name, each checked
    against the format, and read back as HEPData reads them; the record's
    images are left out, each checked to be linked from a table."""
    files = dict(record(reports) if files is None else files)
    submission = list(yaml.safe_load_all(files.pop("submission.yaml")))
    linked = {r["location"] for t in submission[1:] for r in t.get("additional_resources", [])}
    images = {name for name in files if name.endswith(".png")}
    assert linked == images, f"images {images} linked as {linked}"
    for name in images:
        assert files.pop(name).startswith(b"\x89PNG\r\n\x1a\n"), f"{name} is a PNG"
    jsonschema.validate(submission[0], RECORD)
    for table in submission[1:]:
        jsonschema.validate(table, TABLE)
    tables = {}
    for name, content in files.items():
        tables[name] = yaml.safe_load(content)
        jsonschema.validate(tables[name], DATA)
        bins = len(tables[name]["independent_variables"][0]["values"])
        for variable in tables[name]["dependent_variables"]:
            assert len(variable["values"]) == bins, "a value per bin"
    assert sorted(t["data_file"] for t in submission[1:]) == sorted(tables), "a data file per table"
    return submission, tables


def printed(number: Any) -> Decimal | str:
    """The decimal a number read back from YAML denotes: the shortest one
    that reads as the same binary number."""
    return number if isinstance(number, str) else Decimal(repr(number))


class Record(unittest.TestCase):
    def test_example_digit_for_digit(self) -> None:
        report = parse_text(EXAMPLE, "nominal.txt")
        submission, tables = load([("nominal", report)])
        # The reports by their labels: a local path means nothing on HEPData.
        self.assertIn("'nominal'", submission[0]["comment"])
        self.assertNotIn("nominal.txt", submission[0]["comment"])
        self.assertNotIn("additional_resources", submission[1])
        self.assertEqual([t["name"] for t in submission[1:]], ["Fragmentation function", "Corrected rates"])
        for name, columns in TABLES.items():
            with self.subTest(name):
                table = tables[name]
                edges = [(printed(v["low"]), printed(v["high"])) for v in table["independent_variables"][0]["values"]]
                self.assertEqual(edges, [(b.xp_low, b.xp_high) for b in report.bins])
                (variable,) = table["dependent_variables"]
                self.assertEqual(variable["qualifiers"], [{"name": "report", "value": "nominal"}])
                points = [(printed(v["value"]), *(printed(e["symerror"]) for e in v["errors"])) for v in variable["values"]]
                self.assertEqual(points, [tuple(Decimal(b[c].text) for c in columns) for b in report.bins])
        # 0.996 is written as printed, with no binary noise.
        self.assertIn("- value: 0.996\n", record([("nominal", report)])["fragmentation_function.yaml"].decode())

    def test_two_reports_two_dependent_variables(self) -> None:
        varied = replace_line(EXAMPLE, " 6.358 0.496 0.947", " 6.871 0.536 1.023")
        _, tables = load([("nominal", parse_text(EXAMPLE, "a")), ("1.0", parse_text(varied, "b"))])
        for name, table in tables.items():
            with self.subTest(name):
                variables = table["dependent_variables"]
                # A label that looks like a number stays the text it is.
                self.assertEqual([v["qualifiers"][0]["value"] for v in variables], ["nominal", "1.0"])
        first = [v["values"][0] for v in tables["fragmentation_function.yaml"]["dependent_variables"]]
        self.assertEqual([(v["value"], v["errors"][1]["symerror"]) for v in first], [(6.358, 0.947), (6.871, 1.023)])

    def test_fields_without_a_number_give_a_dash(self) -> None:
        cases = [
            # report text, table, bin (from 0), the point as read back
            (replace_line(EXAMPLE, " 3.364 0.225 0.370", " 3.364 ***** 0.370"), "fragmentation_function.yaml", 1,
             {"value": 3.364, "errors": [{"symerror": 0.37, "label": "sys"}]}),
            (replace_line(EXAMPLE, " 3.364 0.225 0.370", " ***** 0.225 0.370"), "fragmentation_function.yaml", 1,
             {"value": "-"}),
            (non_finite(EXAMPLE), "fragmentation_function.yaml", 2, {"value": "-"}),
            (non_finite(EXAMPLE), "corrected_rates.yaml", 2, {"value": "-"}),
        ]
        for text, name, index, point in cases:
            with self.subTest(name, point=point):
                _, tables = load([("x", parse_text(text, "x"))])
                self.assertEqual(tables[name]["dependent_variables"][0]["values"][index], point)


def systab_printed() -> list[list[Decimal]]:
    """The numbers of systab's output by row, as printed: cs, rate, then
    each row of errors with its overall error first."""
    rows = [line for line in SYSTAB.splitlines() if re.search(r"\d", line)]
    return [[Decimal(n) for n in re.findall(r"\d+\.\d+", line)] for line in rows]


class FullRecord(unittest.TestCase):
    """The record of the example with the example's metadata file, systab's
    table and a figure."""

    def setUp(self) -> None:
        self.report = parse_text(EXAMPLE, "nominal.txt")
        self.meta = parse_meta(META_PATH.read_bytes(), str(META_PATH))
        self.systab = parse_systab(io.StringIO(SYSTAB), "systab.txt")
        self.files = record([("nominal", self.report)], meta=self.meta, systab=self.systab,
                            image=b"\x89PNG\r\n\x1a\n figure", thumbnail=b"\x89PNG\r\n\x1a\n thumbnail")
        self.submission, self.tables = load([("nominal", self.report)], self.files)

    def test_metadata_from_the_file(self) -> None:
        first, *tables = self.submission
        self.assertTrue(first["comment"].startswith("Bias-corrected charged-particle rates"))
        self.assertEqual(first["record_ids"], [{"type": "inspire", "id": 1234567}, {"type": "arXiv", "id": "arXiv:hep-ex/9901001"}])
        self.assertEqual([(t["name"], t["location"], t["data_file"]) for t in tables], [
            ("Fragmentation function", "Figure 7", "fragmentation_function.yaml"),
            ("Corrected rates", "Table 3", "corrected_rates.yaml"),
            ("Systematic errors", "Table 4", "systematic_errors.yaml"),
        ])
        for table in tables:
            with self.subTest(table["name"]):
                keywords = {k["name"]: k["values"] for k in table["keywords"]}
                self.assertEqual(keywords["reactions"], ["E+ E- --> CHARGED X"])
                self.assertEqual([printed(e) for e in keywords["cmenergies"]], [Decimal("91.2")])
                self.assertNotIn("data_license", table)  # HEPData's default
                for variable in self.tables[table["data_file"]]["dependent_variables"]:
                    self.assertEqual(variable["qualifiers"][:2], [{"name": "SQRT(S)", "units": "GEV", "value": 91.2},
                                                                  {"name": "RE", "value": "E+ E- --> CHARGED X"}])
        # A table's keyword replaces the shared one of its name.
        self.assertEqual({k["name"]: k["values"] for k in tables[0]["keywords"]}["phrases"],
                         ["Fragmentation function", "Charged particle", "Inclusive"])

    def test_figure_linked_from_the_table_it_shows(self) -> None:
        self.assertEqual(self.submission[1]["additional_resources"], [
            {"location": "fragmentation.png", "description": "Image file"},
            {"location": "thumb_fragmentation.png", "description": "Thumbnail image file"},
        ])
        self.assertEqual([t.get("additional_resources") for t in self.submission[2:]], [None, None])
        self.assertEqual(self.files["thumb_fragmentation.png"], b"\x89PNG\r\n\x1a\n thumbnail")

    def test_systab_table_every_number_as_printed(self) -> None:
        table = self.tables["systematic_errors.yaml"]
        edges = [(printed(v["low"]), printed(v["high"])) for v in table["independent_variables"][0]["values"]]
        # The analysis bins, then x_p over all six for the overall errors.
        self.assertEqual(edges, [(b.xp_low, b.xp_high) for b in self.report.bins] + [(Decimal("0.05"), Decimal("1"))])
        columns = [[printed(v["value"]) for v in variable["values"]] for variable in table["dependent_variables"]]
        cs, rate, *errors = systab_printed()
        expected = [[*cs, "-"], [*rate, "-"], *([*row[1:], row[0]] for row in errors)]
        self.assertEqual(columns, expected)
        self.assertEqual(sum(len(row) for row in systab_printed()), 61)
        self.assertEqual([v["header"] for v in table["dependent_variables"]][2:], [
            {"name": f"systematic error {s}", "units": "%"} for s in ("d0", "eg", "mat", "bra", "rng")
        ] + [{"name": "systematic error, combined", "units": "%"}, {"name": "statistical error", "units": "%"}])
        # Written with systab's digits: 4.444300, not 4.4443.
        self.assertIn("- value: 4.444300\n", self.files["systematic_errors.yaml"].decode())

    def test_systab_without_metadata(self) -> None:
        submission, tables = load([("nominal", self.report)], record([("nominal", self.report)], systab=self.systab))
        self.assertEqual([t["name"] for t in submission[1:]], ["Fragmentation function", "Corrected rates", "Systematic errors"])
        self.assertEqual(submission[3]["keywords"], [])
        self.assertNotIn("qualifiers", tables["systematic_errors.yaml"]["dependent_variables"][0])
        self.assertIn("systab", submission[0]["comment"])


BAD_META = [
    # name, the file, its line and key in the message (key None: none named), what it says
    ("unknown key", "comment: a\ncomments: b\n", 2, "comments", "unknown key"),
    ("unknown key of a table", "tables:\n  corrected_rates:\n    locaton: Figure 7\n", 3,
     "tables.corrected_rates.locaton", "unknown key"),
    ("unknown table", "tables:\n  systab: {location: Table 4}\n", 2, "tables.systab", "unknown key"),
    ("key given twice", "shared:\n  location: Figure 7\n  location: Figure 8\n", 3, "shared.location", "given twice"),
    ("comment not text", "comment: [a, b]\n", 1, "comment", "expected text"),
    ("keywords not a mapping", "shared:\n  keywords: [reactions]\n", 2, "shared.keywords", "expected a mapping"),
    ("energy below zero", "shared:\n  keywords:\n    cmenergies: [91.2, -91.2]\n", 3, "shared.keywords.cmenergies[1]",
     "not a positive number"),
    ("energy of zero", "shared:\n  keywords: {cmenergies: 0}\n", 2, "shared.keywords.cmenergies", "not a positive number"),
    ("energy as text", "shared:\n  keywords:\n    cmenergies: [ninety]\n", 3, "shared.keywords.cmenergies[0]",
     "expected a number"),
    ("energy not finite", "shared:\n  keywords:\n    cmenergies: [.inf]\n", 3, "shared.keywords.cmenergies[0]",
     "not a decimal number"),
    ("reaction in lower case", "shared:\n  keywords:\n    reactions: [e+ e- --> charged x]\n", 3,
     "shared.keywords.reactions[0]", "not a reaction"),
    ("reaction without an arrow", "shared:\n  keywords:\n    reactions: E+ E- -> CHARGED X\n", 3,
     "shared.keywords.reactions", "not a reaction"),
    ("qualifier RE not a reaction", "shared:\n  qualifiers:\n    - {name: RE, value: ee to hadrons}\n", 3,
     "shared.qualifiers[0].value", "not a reaction"),
    ("qualifier SQRT(S) below zero", "shared:\n  qualifiers:\n    - {name: SQRT(S), units: GEV, value: -91.2}\n", 3,
     "shared.qualifiers[0].value", "not a positive number"),
    ("qualifier named as xpplot's of the report", "shared:\n  qualifiers:\n    - {name: SQRT(S), value: 91.2}\n"
     "    - {name: report, value: nominal}\n", 4, "shared.qualifiers[1].name", "'report' is the qualifier xpplot gives"),
    ("a table's qualifier named as xpplot's of the report", "tables:\n  corrected_rates:\n    qualifiers:\n"
     "      - name: report\n        value: up\n", 4, "tables.corrected_rates.qualifiers[0].name", "name this one otherwise"),
    ("qualifier without a value", "shared:\n  qualifiers:\n    - name: SQRT(S)\n      units: GEV\n", 3,
     "shared.qualifiers[0]", "no value"),
    ("name over 64 characters", "tables:\n  corrected_rates:\n    name: " + "n" * 65 + "\n", 3,
     "tables.corrected_rates.name", "65 characters, over HEPData's limit of 64"),
    ("location over 256 characters", "tables:\n  corrected_rates:\n    location: " + "l" * 257 + "\n", 3,
     "tables.corrected_rates.location", "over HEPData's limit of 256"),
    ("two tables of one name", "tables:\n  systematic_errors:\n    name: Corrected rates\n", 3,
     "tables.systematic_errors.name", "also the name of another table"),
    ("licence without url", "shared:\n  data_license: {name: CC BY 4.0}\n", 2, "shared.data_license", "no url"),
    ("INSPIRE id not a number", "record_ids:\n  inspire: ins1234\n", 2, "record_ids.inspire", "INSPIRE record number"),
    ("INSPIRE id a superscript digit", 'record_ids:\n  inspire: !!int "\u00b2"\n', 2, "record_ids.inspire",
     "INSPIRE record number"),
    ("INSPIRE id in Arabic-Indic digits", 'record_ids:\n  inspire: !!int "\u0661\u0662\u0663"\n', 2,
     "record_ids.inspire", "INSPIRE record number"),
    ("arXiv id of another form", "record_ids:\n  arxiv: 'arXiv: soon'\n", 2, "record_ids.arxiv", "not an arXiv identifier"),
    ("not a mapping", "- comment\n", 1, None, "expected a mapping"),
    ("empty", "", 1, None, "the file is empty"),
    ("not YAML", "comment: a\nshared: {location: [\n", 3, None, "not valid YAML"),
    ("two documents", "comment: a\n---\ncomment: b\n", 2, None, "not valid YAML"),
    ("not UTF-8", b"comment: a\nshared:\n  location: Figure \xb7\n", 3, None, "not valid YAML: not UTF-8 text"),
    ("a control character", "comment: a\ncomment: \x07\n", 2, None, "not valid YAML: the character #x0007"),
    ("nested deep", "comment: " + "[" * 10000, 1, None, "nested too deep"),
    ("nested deep in blocks", "tables:\n  corrected_rates:\n    keywords:\n      phrases:\n" + "".join("  " * (i + 4) + "-\n" for i in range(10)), 9, None, "nested too deep"),
    ("a key with a line end", 'comment: a\n"com\\nment": b\n', 2, "com\\nment", "unknown key"),
    # Hostile files: each refused at its place, at once.
    ("an alias", "comment: &c a\nshared: {description: *c}\n", 1, None, "an anchor or alias"),
    ("aliases of aliases", "comment: a\nx: &a [1, 1]\ny: &b [*a, *a]\n", 2, None, "an anchor or alias"),
    ("a tag of Python's", "comment: !!python/object:os.system x\n", 1, "comment", "expected text"),
    ("a tag of the file's", "shared:\n  location: !figure 7\n", 2, "shared.location", "expected text"),
    ("a key given twice in a table", "tables:\n  corrected_rates: {location: a}\n  corrected_rates: {location: b}\n",
     3, "tables.corrected_rates", "given twice"),
    ("an INSPIRE id of 5000 digits", "record_ids:\n  inspire: " + "1" * 5000 + "\n", 2, "record_ids.inspire",
     "INSPIRE record number"),
    ("an energy of 5000 digits", "shared:\n  keywords:\n    cmenergies: [" + "9" * 5000 + "]\n", 3,
     "shared.keywords.cmenergies[0]", "a number of 5000 characters, over the limit of 40"),
    ("a number in hexadecimal", "shared:\n  qualifiers:\n    - {name: SQRT(S), value: 0x5B}\n", 3,
     "shared.qualifiers[0].value", "not a decimal number"),
    ("a decimal comma in the energies", "shared:\n  keywords:\n    cmenergies: [91,2]\n", 3,
     "shared.keywords.cmenergies", "'91,2': a decimal comma?"),
    ("energies and SQRT(S) that disagree", "shared:\n  keywords:\n    cmenergies: [91, 2]\n  qualifiers:\n"
     "    - {name: SQRT(S), units: GEV, value: 91.2}\n", 5, "shared.qualifiers[0].value",
     ":3 (shared.keywords.cmenergies), for the table fragmentation_function"),
    ("a table's energies and the shared SQRT(S)", "shared:\n  qualifiers:\n    - {name: SQRT(S), value: 91.2}\n"
     "tables:\n  corrected_rates:\n    keywords: {cmenergies: 189}\n", 3, "shared.qualifiers[0].value",
     "SQRT(S) 91.2 disagrees with cmenergies [189] at"),
    ("a large file", "foo: 1\n" + "comment: " + "x" * 100 + "\n" * 2 + "#" * (1 << 20), 1, None,
     "over the limit of a metadata file, 65536 bytes"),
]


class BadMeta(unittest.TestCase):
    def test_refused_naming_the_place_nothing_written(self) -> None:
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            meta = folder / "meta.yaml"
            for case, text, line, key, message in BAD_META:
                with self.subTest(case):
                    meta.write_bytes(text if isinstance(text, bytes) else text.encode())
                    started = time.monotonic()
                    run = run_main("--csv", folder / "table.csv", "--hepdata", folder / "record.zip",
                                   "--meta", meta, "--systab", SYSTAB_PATH, EXAMPLE_PATH)
                    self.assertLess(time.monotonic() - started, 5.0)
                    self.assertEqual((run.status, run.stdout), (2, ""), run.stderr)
                    where = (f"{meta}:{line}: " if line else f"{meta}: ") + (f"{key}: " if key else "")
                    self.assertRegex(run.stderr, f"^xpplot: error: {re.escape(where)}[^\n]*{re.escape(message)}[^\n]*\n$")
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), ["meta.yaml"])

    def test_a_huge_file_is_refused_unread(self) -> None:
        """A file of 100 MB, an unknown key on its first line: refused from
        its first bytes."""
        with tempfile.TemporaryDirectory() as name:
            meta = Path(name) / "meta.yaml"
            with open(meta, "wb") as f:
                f.write(b"comments: a\n")
                f.truncate(100 << 20)
            started = time.monotonic()
            run = run_main("--hepdata", Path(name) / "record", "--meta", meta, EXAMPLE_PATH)
            self.assertLess(time.monotonic() - started, 5.0)
            self.assertEqual(run.status, 2)
            self.assertRegex(run.stderr, f"^xpplot: error: {re.escape(str(meta))}:1: .* over the limit of a metadata file")

    def test_numbers_keep_the_digits_of_the_file(self) -> None:
        text = ("shared:\n  keywords: {cmenergies: [91, 189.00]}\n  qualifiers:\n    - {name: SQRT(S), value: 91}\n"
                "    - {name: SQRT(S), value: 189.00}\n    - {name: RUN, value: 1.5e+3}\n")
        files = record([("nominal", parse_text(EXAMPLE, "nominal.txt"))], meta=parse_meta(text, "meta.yaml"))
        submission = files["submission.yaml"].decode()
        self.assertIn("- name: cmenergies\n  values:\n  - 91\n  - 189.00\n", submission)
        table = files["fragmentation_function.yaml"].decode()
        self.assertIn("  - name: SQRT(S)\n    value: 91\n  - name: SQRT(S)\n    value: 189.00\n"
                      "  - name: RUN\n    value: 1.5e+3\n", table)

    def test_exponents_yaml_1_1_reads_as_text_are_numbers(self) -> None:
        # '9.12e1', '1e2', '9.12E1', '1.e2': text to PyYAML unless tagged,
        # numbers to the file's writer; written with their digits, read back
        # as the numbers.
        forms = ("9.12e1", "1e2", "9.12E1", "1.e2", "-2e-3")
        text = "shared:\n  qualifiers:\n" + "".join(f"    - {{name: RUN, value: {f}}}\n" for f in forms)
        files = record([("nominal", parse_text(EXAMPLE, "nominal.txt"))], meta=parse_meta(text, "meta.yaml"))
        table = files["fragmentation_function.yaml"].decode()
        for form in forms:
            self.assertIn(form, table)
        values = [q["value"] for q in yaml.safe_load(table)["dependent_variables"][0]["qualifiers"]
                  if q["name"] == "RUN"]
        self.assertEqual(values, [float(f) for f in forms])
        quoted = parse_meta('shared:\n  qualifiers:\n    - {name: RUN, value: "9.12e1"}\n', "m.yaml")
        table = record([("nominal", parse_text(EXAMPLE, "nominal.txt"))], meta=quoted)["fragmentation_function.yaml"]
        self.assertIn({"name": "RUN", "value": "9.12e1"}, yaml.safe_load(table)["dependent_variables"][0]["qualifiers"])

    def test_the_names_of_the_tables_written_differ(self) -> None:
        """systab's table is written only with --systab: without it, its
        name may be another table's."""
        cases = [
            # the file, whether with --systab, the exit status, the tables' names in the record
            ("tables:\n  corrected_rates:\n    name: Systematic errors\n", False, 0,
             ["Fragmentation function", "Systematic errors"]),
            ("tables:\n  corrected_rates:\n    name: Systematic errors\n", True, 2, None),
            ("tables:\n  systematic_errors:\n    name: Corrected rates\n", False, 0,
             ["Fragmentation function", "Corrected rates"]),
            ("tables:\n  corrected_rates:\n    name: Fragmentation function\n", False, 2, None),
        ]
        for text, with_systab, status, names in cases:
            with self.subTest(text, systab=with_systab), tempfile.TemporaryDirectory() as name:
                folder = Path(name)
                (folder / "meta.yaml").write_text(text)
                run = run_xpplot("--hepdata", folder / "record", "--meta", folder / "meta.yaml",
                                 *(["--systab", SYSTAB_PATH] if with_systab else []), EXAMPLE_PATH)
                self.assertEqual(run.status, status, run.stderr)
                if names is None:
                    self.assertRegex(run.stderr, "^xpplot: error: [^\n]*:3: tables[.][a-z_]+[.]name: [^\n]*"
                                                 " is also the name of another table[^\n]*\n$")
                    self.assertFalse((folder / "record").exists())
                else:
                    self.assertEqual(run.stderr, "")
                    submission = list(yaml.safe_load_all((folder / "record" / "submission.yaml").read_text()))
                    self.assertEqual([t["name"] for t in submission[1:]], names)

    def test_a_missing_file(self) -> None:
        with tempfile.TemporaryDirectory() as name:
            run = run_xpplot("--hepdata", Path(name) / "record", "--meta", Path(name) / "meta.yaml", EXAMPLE_PATH)
            self.assertEqual(run.status, 2)
            self.assertEqual(run.stderr, f"xpplot: error: {Path(name) / 'meta.yaml'}: cannot read it: No such file or directory\n")
            self.assertEqual(list(Path(name).iterdir()), [])


@unittest.skipUnless(HAVE_MATPLOTLIB, "needs matplotlib (python3-matplotlib) for the figure")
class Archive(unittest.TestCase):
    """The whole run, as a user gives it: the archive with the figure, the
    metadata and systab's table, and the same bytes from the same inputs."""

    def run_in(self, folder: Path, figure: str, out: str) -> bytes:
        folder.mkdir()
        run = run_xpplot("-o", figure, "--meta", META_PATH, "--systab", SYSTAB_PATH, "--hepdata", out,
                         "--label", "nominal", EXAMPLE_PATH, cwd=folder)
        self.assertEqual((run.status, run.stderr), (0, ""))
        return (folder / out).read_bytes()

    def test_same_bytes_twice(self) -> None:
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            for out in ("record.zip", "record.tar.gz"):
                with self.subTest(out):
                    first = self.run_in(folder / f"1-{out}", "fragmentation.png", out)
                    # Another folder, another time, the figure as an SVG: its
                    # PNG for the record is drawn the same.
                    second = self.run_in(folder / f"2-{out}", "fragmentation.svg", out)
                    self.assertEqual(first, second)
            # The archive of the last case, and a zip of the same files.
            with tarfile.open(fileobj=io.BytesIO(first), mode="r:gz") as tar:
                files = {m.name: tar.extractfile(m).read() for m in tar.getmembers()}  # type: ignore[union-attr]
            with zipfile.ZipFile(io.BytesIO(self.run_in(folder / "3", "fragmentation.png", "r.zip"))) as z:
                self.assertEqual({n: z.read(n) for n in z.namelist()}, files)
        self.assertEqual(list(files), ["submission.yaml", "fragmentation_function.yaml", "corrected_rates.yaml",
                                       "systematic_errors.yaml", "fragmentation.png", "thumb_fragmentation.png"])
        submission, _ = load([("nominal", parse_text(EXAMPLE, "nominal"))], files)
        self.assertEqual(submission[1]["additional_resources"][1]["location"], "thumb_fragmentation.png")
        # The thumbnail is small; neither PNG carries a date or a version.
        width = int.from_bytes(files["thumb_fragmentation.png"][16:20], "big")
        self.assertTrue(200 <= width <= 300, width)
        for image in ("fragmentation.png", "thumb_fragmentation.png"):
            self.assertNotIn(b"tEXt", files[image])
            self.assertNotIn(b"tIME", files[image])

    def test_figure_of_several_reports_as_the_run_draws_it(self) -> None:
        # The record's PNG and thumbnail are drawn from the run's plan: the
        # nominal and the bottom panel chosen, whatever the figure's format.
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            (folder / "nominal.txt").write_text(EXAMPLE, encoding="ascii")
            (folder / "up.txt").write_text(replace_line(EXAMPLE, " 6.358 0.496 0.947", " 6.871 0.536 1.023"),
                                           encoding="ascii")
            drawn = {}
            for figure, options in [("chosen.png", ["--nominal", "up", "--ratio", "generator"]),
                                    ("chosen.svg", ["--nominal", "up", "--ratio", "generator"]),
                                    ("default.png", [])]:
                run = run_xpplot("-o", figure, "--hepdata", f"{figure}.record", *options, "nominal.txt", "up.txt",
                                 cwd=folder)
                self.assertEqual((run.status, run.stderr), (0, ""))
                # Compared by digest: a failure then shows no diff of images.
                drawn[figure] = [hashlib.sha256((folder / f"{figure}.record" / image).read_bytes()).hexdigest()
                                 for image in ("fragmentation.png", "thumb_fragmentation.png")]
            self.assertEqual(drawn["chosen.png"][0], hashlib.sha256((folder / "chosen.png").read_bytes()).hexdigest())
            self.assertEqual(drawn["chosen.svg"], drawn["chosen.png"])
            # Drawn with the defaults, both differ: the options reach them.
            self.assertNotEqual(drawn["default.png"][0], drawn["chosen.png"][0])
            self.assertNotEqual(drawn["default.png"][1], drawn["chosen.png"][1])


class Schema(unittest.TestCase):
    def test_errors_that_hepdata_refuses(self) -> None:
        cases = [
            ("all zero", [{"symerror": 0.0, "label": "stat"}, {"symerror": 0, "label": "sys"}]),
            ("negative", [{"symerror": -0.014, "label": "stat"}]),
            ("empty", []),
        ]
        for name, errors in cases:
            with self.subTest(name), self.assertRaises(jsonschema.ValidationError):
                jsonschema.validate(errors, ERRORS)
        jsonschema.validate([{"symerror": 0.0, "label": "stat"}, {"symerror": 0.001, "label": "sys"}], ERRORS)


class Accepted(unittest.TestCase):
    def test_every_record_of_a_report_is_accepted(self) -> None:
        fragmentation, rates = "fragmentation_function.yaml", "corrected_rates.yaml"
        cases = [
            # name, report, table, bin (from 0), the point as read back: a
            # negative value as printed with its errors' size, zero errors
            # none at all; the bins whose errors are all zero
            ("negative", NEGATIVE, fragmentation, 4,
             {"value": -0.33, "errors": [{"symerror": 0.014, "label": "stat"}, {"symerror": 0.021, "label": "sys"}]},
             []),
            ("negative", NEGATIVE, rates, 4,
             {"value": -0.0659, "errors": [{"symerror": 0.0027, "label": "stat"}, {"symerror": 0.0042, "label": "sys"}]},
             []),
            ("a zero bin", ZERO_BIN, fragmentation, 3, {"value": 0.0}, [(7, "rate_stat"), (7, "frag_stat")]),
            ("a zero bin", ZERO_BIN, rates, 3, {"value": 0.0}, [(7, "rate_stat"), (7, "frag_stat")]),
            ("errors rounded to zero", ZERO_ERRORS, fragmentation, 5, {"value": 0.002}, [(9, "frag_stat")]),
            ("errors rounded to zero", ZERO_ERRORS, rates, 5,
             {"value": 0.001, "errors": [{"symerror": 0.0001, "label": "stat"}, {"symerror": 0.0001, "label": "sys"}]},
             [(9, "frag_stat")]),
            ("infinities and NaNs", non_finite(EXAMPLE), rates, 2, {"value": "-"}, []),
        ]
        for name, text, table, index, point, zeros in cases:
            with self.subTest(name, table=table):
                report = parse_text(text, "x")
                _, tables = load([("x", report)])
                self.assertEqual(tables[table]["dependent_variables"][0]["values"][index], point)
                told = [re.match(r"bin (\d+), report 'x': (\w+) .*\(all zero\); the record gives this point no errors$",
                                 note.message) for note in make_plan([("x", report)], (RECORD_OUTPUT,)).notes]
                self.assertEqual([(int(m[1]), m[2]) for m in told if m], zeros)
        # A negative value reads back as the decimal printed.
        self.assertIn("- value: -0.330\n", record([("x", parse_text(NEGATIVE, "x"))])[fragmentation].decode())


if __name__ == "__main__":
    unittest.main()

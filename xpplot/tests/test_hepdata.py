"""The HEPData record of the example report: the format, checked against a
schema of what HEPData's submission format 1.1 requires (its own validator
is not packaged by Debian), and every number against the printed one."""

from __future__ import annotations

import re
import sys
import unittest
from decimal import Decimal
from typing import Any

from support import EXAMPLE, NEGATIVE, ZERO_BIN, ZERO_ERRORS, non_finite, replace_line

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"SKIP: {e} for {sys.executable}; install it with: apt-get install python3-yaml python3-jsonschema")
    sys.exit(77)

from xpplot.hepdata import record
from xpplot.plan import RECORD as RECORD_OUTPUT, make_plan
from xpplot.report import Report, parse_text

STRING = {"type": "string"}
NUMBER = {"type": "number"}
# A value is a number, or '-' where there is none.
VALUE = {"anyOf": [NUMBER, {"const": "-"}]}
HEADER = {"type": "object", "required": ["name"], "properties": {"name": STRING, "units": STRING}, "additionalProperties": False}


def _list(item: dict[str, Any], least: int = 0) -> dict[str, Any]:
    return {"type": "array", "items": item, "minItems": least}


def _object(required: list[str], **properties: Any) -> dict[str, Any]:
    return {"type": "object", "required": required, "properties": properties, "additionalProperties": False}


RECORD = _object(["comment"], comment=STRING)
TABLE = _object(
    ["name", "description", "keywords", "data_file"],
    name={"type": "string", "maxLength": 64},
    description=STRING,
    keywords=_list(_object(["name", "values"], name=STRING, values=_list(STRING, 1))),
    data_file=STRING,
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


def load(reports: list[tuple[str, Report]]) -> tuple[list[Any], dict[str, Any]]:
    """submission.yaml's documents and the tables by file name, each checked
    against the format, and read back as HEPData reads them."""
    files = record(reports)
    submission = list(yaml.safe_load_all(files.pop("submission.yaml")))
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
        self.assertIn("nominal.txt", submission[0]["comment"])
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

"""The metadata of a HEPData record that the reports cannot know, from a
small YAML file (--meta): the record's comment and ids, and per table its
location in the paper, description, keywords, the qualifiers of its
dependent variables and its data licence.

The file is read with PyYAML's safe loader, as a tree of nodes (which know
their line), and every field is checked before anything is written: an
unknown key, a key given twice, a wrong type, a centre-of-mass energy that
is not a positive number, a reaction not written the way HEPData writes
them, a text over HEPData's length limit, energies and a SQRT(S) qualifier
that disagree.  A number keeps the digits of the file (91 stays 91, 91.20
stays 91.20).  The file is bounded before it is read: at most MAX_BYTES,
nested at most MAX_DEPTH deep, no anchors or aliases, numbers of at most
MAX_DIGITS characters; every refusal names the file and line.

    comment: the record's comment
    record_ids: {inspire: 1234567, arxiv: "hep-ex/9901001"}
    shared:             # given to every table that does not set it itself
      location, description, keywords, qualifiers, data_license
    tables:
      fragmentation_function | corrected_rates | systematic_errors:
        name, location, description, keywords, qualifiers, data_license

keywords is a mapping of reactions, cmenergies, observables and phrases,
each a list (or a single value); a table's keyword replaces the shared one
of the same name.  qualifiers is a list of {name, value, units}, a table's
coming after the shared ones.  data_license is {name, url, description};
without one HEPData gives the record its default licence (CC0).
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Any, Callable, Sequence

import yaml

from .tables import BY_KEY, TABLES
from .text import shown
from .failure import InputError

# The tables of the record, by their key in the file.
TABLE_KEYS = tuple(t.key for t in TABLES)
# The qualifier xpplot gives each report's variable, its label as the value.
REPORT_QUALIFIER = "report"
KEYWORDS = ("reactions", "cmenergies", "observables", "phrases")
TABLE_FIELDS = ("name", "location", "description", "keywords", "qualifiers", "data_license")
SHARED_FIELDS = ("location", "description", "keywords", "qualifiers", "data_license")

# HEPData's limits (its submission format): a table's name at most 64
# characters, its location, a licence's name and url at most 256.
MAX_NAME = 64
MAX_LOCATION = 256
MAX_LICENSE = 256
# The bounds of the file: its size, its nesting, a number's characters.
MAX_BYTES = 64 * 1024
MAX_DEPTH = 8
MAX_DIGITS = 40
# A number as the file writes it, which every YAML reader reads as that
# decimal: digits, a point, an exponent.
_DECIMAL = re.compile(r"[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")

# A reaction as HEPData writes them: initial and final state, each upper-case
# particle names separated by single blanks, joined by ' --> '
# ('E+ E- --> CHARGED X', 'P P --> Z0 < E+ E- > X').
_PARTICLE = r"[A-Z0-9+\-*/()<>_~'.^]+"
_STATE = rf"{_PARTICLE}(?: {_PARTICLE})*"
REACTION = re.compile(rf"{_STATE} --> {_STATE}")
# arXiv identifiers: 2101.01234 (v2), or the old hep-ex/9901001.
ARXIV = re.compile(r"(?:arXiv:)?(?:\d{4}\.\d{4,5}|[a-z\-]+(?:\.[A-Z]{2})?/\d{7})(?:v\d+)?")

_STR = "tag:yaml.org,2002:str"
_INT = "tag:yaml.org,2002:int"
_FLOAT = "tag:yaml.org,2002:float"


def _as_number(node: yaml.Node) -> yaml.Node:
    """`node`, tagged as the float it writes where it is an unquoted
    decimal with an exponent that YAML 1.1 (PyYAML) takes for text:
    '9.12e1', '1e2', '9.12E1', '1.e2'."""
    if (isinstance(node, yaml.ScalarNode) and node.tag == _STR and node.style is None
            and len(node.value) <= MAX_DIGITS and _DECIMAL.fullmatch(node.value)):
        return yaml.ScalarNode(_FLOAT, node.value, node.start_mark, node.end_mark)
    return node


class MetaError(InputError):
    """A metadata file that cannot be used: FILE:LINE: key: message."""

    def __init__(self, source: str, line: int | None, key: str, message: str) -> None:
        where = f"{shown(source)}:{line}" if line is not None else shown(source)
        key, message = shown(key), shown(message)
        super().__init__(f"{where}: {key}: {message}" if key else f"{where}: {message}")


class Number(str):
    """A number of the file as it writes it, with its YAML tag (int or
    float), its value and the place it stands (key and line)."""

    tag: str
    value: Decimal
    key: str
    line: int

    def __new__(cls, text: str, tag: str, key: str, line: int) -> "Number":
        number = super().__new__(cls, text)
        number.tag, number.value, number.key, number.line = tag, Decimal(text), key, line
        return number


@dataclass(frozen=True)
class Qualifier:
    name: str
    value: str | Number
    units: str | None = None

    def as_yaml(self) -> dict[str, Any]:
        out: dict[str, Any] = {"name": self.name, "value": self.value}
        if self.units is not None:
            out["units"] = self.units
        return out


@dataclass(frozen=True)
class Table:
    """What the file gives one table, shared fields filled in."""

    name: str | None = None
    location: str | None = None
    description: str | None = None
    keywords: dict[str, list[Any]] = field(default_factory=dict)
    qualifiers: tuple[Qualifier, ...] = ()
    data_license: dict[str, str] | None = None


@dataclass(frozen=True)
class Meta:
    comment: str | None = None
    record_ids: tuple[dict[str, Any], ...] = ()
    tables: dict[str, Table] = field(default_factory=dict)

    def table(self, key: str) -> Table:
        return self.tables.get(key, Table())


class _Reader:
    def __init__(self, source: str, written: Sequence[str]) -> None:
        self.source = source
        self.written = written
        self.places: dict[int, tuple[str, int]] = {}
        self.cmenergies_at: dict[int, tuple[str, int]] = {}

    def fail(self, node: yaml.Node, key: str, message: str) -> MetaError:
        return MetaError(self.source, node.start_mark.line + 1, key, message)

    @staticmethod
    def _kind(node: yaml.Node) -> str:
        if isinstance(node, yaml.MappingNode):
            return "a mapping"
        if isinstance(node, yaml.SequenceNode):
            return "a list"
        return {_STR: "text", _INT: "a number", _FLOAT: "a number", "tag:yaml.org,2002:bool": "true or false",
                "tag:yaml.org,2002:null": "nothing"}.get(node.tag, "a value of another kind")

    def wrong(self, node: yaml.Node, key: str, expected: str) -> MetaError:
        return self.fail(node, key, f"expected {expected}, found {self._kind(node)}")

    def mapping(self, node: yaml.Node, key: str, allowed: tuple[str, ...]) -> dict[str, yaml.Node]:
        """The entries of a mapping node, each key known and given once."""
        if not isinstance(node, yaml.MappingNode):
            raise self.wrong(node, key, "a mapping")
        entries: dict[str, yaml.Node] = {}
        for k, v in node.value:
            name = k.value if isinstance(k, yaml.ScalarNode) and k.tag == _STR else None
            inner = f"{key}.{name}" if key and name is not None else (name or key)
            if name is None or name not in allowed:
                shown = name if name is not None else (k.value if isinstance(k, yaml.ScalarNode) else "?")
                raise self.fail(k, f"{key}.{shown}" if key else str(shown),
                                f"unknown key (expected one of: {', '.join(allowed)})")
            if name in entries:
                raise self.fail(k, inner, "given twice")
            entries[name] = v
        return entries

    def text(self, node: yaml.Node, key: str, limit: int | None = None) -> str:
        if not isinstance(node, yaml.ScalarNode) or node.tag != _STR:
            raise self.wrong(node, key, "text (quote it if it looks like a number)")
        if not node.value.strip():
            raise self.fail(node, key, "empty")
        if limit is not None and len(node.value) > limit:
            raise self.fail(node, key, f"{len(node.value)} characters, over HEPData's limit of {limit}")
        return node.value

    def number(self, node: yaml.Node, key: str) -> Number:
        """A decimal number with the digits of the file."""
        node = _as_number(node)
        if not isinstance(node, yaml.ScalarNode) or node.tag not in (_INT, _FLOAT):
            raise self.wrong(node, key, "a number")
        if len(node.value) > MAX_DIGITS:
            raise self.fail(node, key, f"a number of {len(node.value)} characters, over the limit of {MAX_DIGITS}")
        if not _DECIMAL.fullmatch(node.value):
            raise self.fail(node, key, f"'{node.value}' is not a decimal number (digits, a point, an exponent)")
        return Number(node.value, node.tag, key, node.start_mark.line + 1)

    def items(self, node: yaml.Node, key: str) -> list[tuple[yaml.Node, str]]:
        """The items of a list, or a single value as a list of one."""
        if isinstance(node, yaml.SequenceNode):
            if not node.value:
                raise self.fail(node, key, "an empty list")
            return [(item, f"{key}[{i}]") for i, item in enumerate(node.value)]
        return [(node, key)]

    # The parts of the file.

    def reaction(self, node: yaml.Node, key: str) -> str:
        text = self.text(node, key)
        if not REACTION.fullmatch(text):
            raise self.fail(node, key, f"'{text}' is not a reaction as HEPData writes them, such as"
                                       " 'E+ E- --> CHARGED X' (upper-case particles separated by blanks,"
                                       " ' --> ' between the initial and the final state)")
        return text

    def energy(self, node: yaml.Node, key: str) -> Number:
        number = self.number(node, key)
        if number.value <= 0:
            raise self.fail(node, key, f"{node.value} is not a positive number (the centre-of-mass energy in GeV)")
        return number

    def energies(self, node: yaml.Node, key: str) -> list[Number]:
        """The centre-of-mass energies: a list, in which a comma with no
        blank after it between two numbers is a decimal comma ('[91,2]')."""
        if isinstance(node, yaml.SequenceNode) and node.flow_style:
            for before, after in zip(node.value, node.value[1:]):
                gap = after.start_mark.index - before.end_mark.index
                if gap == 1 and all(isinstance(n, yaml.ScalarNode) and n.tag in (_INT, _FLOAT)
                                    for n in (before, after)):
                    raise self.fail(before, key, f"'{before.value},{after.value}': a decimal comma? Write the"
                                                 f" energy with a point ({before.value}.{after.value}), or"
                                                 " separate two energies by a comma and a blank")
        return [self.energy(item, k) for item, k in self.items(node, key)]

    def keywords(self, node: yaml.Node, key: str) -> dict[str, list[Any]]:
        if isinstance(node, yaml.MappingNode):
            # Where each keyword stands, for the check against SQRT(S).
            for k, v in node.value:
                if isinstance(k, yaml.ScalarNode) and k.value == "cmenergies":
                    self.places[id(node)] = (f"{key}.cmenergies", v.start_mark.line + 1)
        read: dict[str, Callable[[yaml.Node, str], Any]] = {
            "reactions": self.reaction, "cmenergies": self.energy, "observables": self.text, "phrases": self.text,
        }
        out = {name: self.energies(value, f"{key}.{name}") if name == "cmenergies" else
               [read[name](item, k) for item, k in self.items(value, f"{key}.{name}")]
               for name, value in self.mapping(node, key, KEYWORDS).items()}
        if "cmenergies" in out:
            self.cmenergies_at[id(out["cmenergies"])] = self.places[id(node)]
        return out

    def qualifiers(self, node: yaml.Node, key: str) -> tuple[Qualifier, ...]:
        if not isinstance(node, yaml.SequenceNode):
            raise self.wrong(node, key, "a list of qualifiers ({name, value, units})")
        out = []
        for i, item in enumerate(node.value):
            at = f"{key}[{i}]"
            entries = self.mapping(item, at, ("name", "value", "units"))
            for needed in ("name", "value"):
                if needed not in entries:
                    raise self.fail(item, at, f"no {needed}")
            name = self.text(entries["name"], f"{at}.name")
            if name == REPORT_QUALIFIER:
                raise self.fail(entries["name"], f"{at}.name", f"'{REPORT_QUALIFIER}' is the qualifier xpplot gives"
                                                               " each report its label by: name this one otherwise")
            value_node = entries["value"]
            value: str | Number
            if isinstance(value_node, yaml.ScalarNode) and _as_number(value_node).tag in (_INT, _FLOAT):
                value = self.number(value_node, f"{at}.value")
            else:
                value = self.text(value_node, f"{at}.value")
            if name == "RE":
                self.reaction(value_node, f"{at}.value")
            elif name == "SQRT(S)":
                value = self.energy(value_node, f"{at}.value")
            units = self.text(entries["units"], f"{at}.units") if "units" in entries else None
            out.append(Qualifier(name, value, units))
        return tuple(out)

    def license(self, node: yaml.Node, key: str) -> dict[str, str]:
        entries = self.mapping(node, key, ("name", "url", "description"))
        for needed in ("name", "url"):
            if needed not in entries:
                raise self.fail(node, key, f"no {needed} (a licence has a name and a url)")
        out = {"name": self.text(entries["name"], f"{key}.name", MAX_LICENSE),
               "url": self.text(entries["url"], f"{key}.url", MAX_LICENSE)}
        if "description" in entries:
            out["description"] = self.text(entries["description"], f"{key}.description")
        return out

    def fields(self, node: yaml.Node, key: str, allowed: tuple[str, ...]) -> dict[str, Any]:
        entries = self.mapping(node, key, allowed)
        out: dict[str, Any] = {}
        for name, value in entries.items():
            at = f"{key}.{name}"
            if name == "name":
                out[name] = self.text(value, at, MAX_NAME)
            elif name == "location":
                out[name] = self.text(value, at, MAX_LOCATION)
            elif name == "description":
                out[name] = self.text(value, at)
            elif name == "keywords":
                out[name] = self.keywords(value, at)
            elif name == "qualifiers":
                out[name] = self.qualifiers(value, at)
            else:
                out[name] = self.license(value, at)
        return out

    def record_ids(self, node: yaml.Node, key: str) -> tuple[dict[str, Any], ...]:
        entries = self.mapping(node, key, ("inspire", "arxiv"))
        ids: list[dict[str, Any]] = []
        if "inspire" in entries:
            value = entries["inspire"]
            if not isinstance(value, yaml.ScalarNode) or value.tag != _INT or len(value.value) > 12 \
                    or not re.fullmatch(r"[0-9]+", value.value) or int(value.value) <= 0:
                raise self.fail(value, f"{key}.inspire", "expected the INSPIRE record number, a positive whole number")
            ids.append({"type": "inspire", "id": int(value.value)})
        if "arxiv" in entries:
            text = self.text(entries["arxiv"], f"{key}.arxiv")
            if not ARXIV.fullmatch(text):
                raise self.fail(entries["arxiv"], f"{key}.arxiv",
                                f"'{text}' is not an arXiv identifier such as 2101.01234 or hep-ex/9901001")
            ids.append({"type": "arXiv", "id": text if text.startswith("arXiv:") else f"arXiv:{text}"})
        return tuple(ids)

    def meta(self, root: yaml.Node | None) -> Meta:
        if root is None:
            raise MetaError(self.source, 1, "", "the file is empty: expected a mapping with the keys"
                                                " comment, record_ids, shared and tables")
        entries = self.mapping(root, "", ("comment", "record_ids", "shared", "tables"))
        comment = self.text(entries["comment"], "comment") if "comment" in entries else None
        ids = self.record_ids(entries["record_ids"], "record_ids") if "record_ids" in entries else ()
        shared = self.fields(entries["shared"], "shared", SHARED_FIELDS) if "shared" in entries else {}
        given = self.mapping(entries["tables"], "tables", TABLE_KEYS) if "tables" in entries else {}
        tables = {}
        names: dict[str, str] = {}
        for table_key in TABLE_KEYS:
            own = self.fields(given[table_key], f"tables.{table_key}", TABLE_FIELDS) if table_key in given else {}
            merged = {**shared, **own}
            merged["keywords"] = {**shared.get("keywords", {}), **own.get("keywords", {})}
            merged["qualifiers"] = (*shared.get("qualifiers", ()), *own.get("qualifiers", ()))
            tables[table_key] = Table(**merged)
        # HEPData refuses two tables of one name: of the tables written.
        for table_key in self.written:
            name = tables[table_key].name or BY_KEY[table_key].name
            if name in names:
                node = self.mapping(given[table_key], "", TABLE_FIELDS)["name"] if tables[table_key].name else \
                    self.mapping(given[names[name]], "", TABLE_FIELDS)["name"]
                raise self.fail(node, f"tables.{table_key}.name" if tables[table_key].name else f"tables.{names[name]}.name",
                                f"'{name}' is also the name of another table: table names must differ")
            names[name] = table_key
            self.energies_agree(table_key, tables[table_key])
        return Meta(comment, ids, tables)

    def energies_agree(self, key: str, table: Table) -> None:
        """A table's cmenergies and the values of its SQRT(S) qualifiers
        are the same energies, where both are given."""
        energies = table.keywords.get("cmenergies")
        roots = [q.value for q in table.qualifiers if q.name == "SQRT(S)" and isinstance(q.value, Number)]
        if not energies or not roots:
            return
        if {e.value for e in energies} == {r.value for r in roots}:
            return
        at, line = self.cmenergies_at[id(energies)]
        root = next((r for r in roots if r.value not in {e.value for e in energies}), roots[0])
        raise MetaError(self.source, root.line, root.key,
                        f"SQRT(S) {root} disagrees with cmenergies [{', '.join(energies)}] at"
                        f" {shown(self.source)}:{line} ({at}), for the table {key}")


def _bounded(text: str | bytes, source: str) -> None:
    """Refuse, with its line, what would make the file costly to read:
    nesting deeper than MAX_DEPTH, anchors and aliases (a small file of
    them can stand for a huge one).  Read as a stream of events, which
    stops at the first."""
    depth = 0
    for event in yaml.parse(text, Loader=yaml.SafeLoader):
        line = event.start_mark.line + 1 if event.start_mark is not None else None
        if isinstance(event, yaml.AliasEvent) or getattr(event, "anchor", None) is not None:
            raise MetaError(source, line, "", "an anchor or alias (& or *): write each value where it stands")
        if isinstance(event, (yaml.MappingStartEvent, yaml.SequenceStartEvent)):
            depth += 1
            if depth > MAX_DEPTH:
                raise MetaError(source, line, "", f"nested too deep: more than {MAX_DEPTH} lists or mappings"
                                                  " in one another")
        elif isinstance(event, (yaml.MappingEndEvent, yaml.SequenceEndEvent)):
            depth -= 1


def parse_meta(text: str | bytes, source: str, written: Sequence[str] = TABLE_KEYS) -> Meta:
    """The metadata of `text` for a record of the tables `written` (their
    keys), or MetaError naming the place."""
    reader = _Reader(source, written)
    size = len(text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text)
    if size > MAX_BYTES:
        raise MetaError(source, 1, "", f"{size} bytes or more, over the limit of a metadata file, {MAX_BYTES} bytes")
    try:
        _bounded(text, source)
        root = yaml.compose(text, Loader=yaml.SafeLoader)
    except yaml.MarkedYAMLError as e:
        mark = e.problem_mark or e.context_mark
        problem = " ".join(filter(None, (e.context, e.problem)))
        raise MetaError(source, mark.line + 1 if mark is not None else None, "", f"not valid YAML: {problem}") from None
    except yaml.reader.ReaderError as e:  # bytes that are not UTF-8, a control character
        # Its position counts bytes where the decoding failed, else characters.
        data = text if isinstance(text, str) else text.decode("utf-8", "replace") if e.encoding == "unicode" else text
        line = data[: e.position].count("\n" if isinstance(data, str) else b"\n") + 1
        reason = "not UTF-8 text" if e.encoding != "unicode" else f"the character #x{e.character:04x}, which YAML does not allow"
        raise MetaError(source, line, "", f"not valid YAML: {reason}") from None
    except yaml.YAMLError as e:
        raise MetaError(source, None, "", f"not valid YAML: {' '.join(str(e).split())}") from None
    return reader.meta(root)


def read_meta(path: str, written: Sequence[str] = TABLE_KEYS) -> Meta:
    """The metadata of the file `path`; one over MAX_BYTES is refused
    without being read further."""
    try:
        with open(path, "rb") as f:
            text = f.read(MAX_BYTES + 1)
    except OSError as e:
        raise MetaError(path, None, "", f"cannot read it: {e.strerror or e}") from None
    return parse_meta(text, path, written)

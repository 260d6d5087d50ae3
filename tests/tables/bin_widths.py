#!/usr/bin/env python3
"""The widths of the xp bins stand in four programs: xprates' dxp
(xprates/tables.hpp, all nine bins), systab's binw (systab/tables.hpp, the six
analysis bins 4 to 9) and xpplot's BIN_WIDTHS (xpplot/xpplot/report.py, all
nine, against which it reads the bin edges of a report), and xpmc's kEdges
(xpmc/bins.hpp, the ten edges, whose differences are the widths).  They must be the
same numbers: this compares the decimal texts of the C++ tables (a float
literal is the float of its decimal value, so equal decimals are equal
floats) and the values xpplot's module holds.

    python3 bin_widths.py SOURCE_DIR
"""

from __future__ import annotations

import re
import sys
from decimal import Decimal
from pathlib import Path


def cxx_table(path: Path, pattern: str) -> list[Decimal]:
    """The float literals of the brace-enclosed table that follows PATTERN."""
    text = path.read_text(encoding="utf-8")
    match = re.search(pattern + r"\s*=\s*\{([^}]*)\}", text)
    if match is None:
        sys.exit(f"{path}: no table matching {pattern!r} found")
    values = []
    for item in match.group(1).split(","):
        literal = re.fullmatch(r"\s*([0-9.eE+-]+)[fF]?\s*", item)
        if literal is None:
            sys.exit(f"{path}: {item.strip()!r} in the table {pattern!r} is no float literal")
        values.append(Decimal(literal.group(1)))
    return values


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        sys.exit(__doc__)
    root = Path(argv[1])
    dxp = cxx_table(root / "xprates" / "tables.hpp", r"\bBinArray\s+dxp")
    binw = cxx_table(root / "systab" / "tables.hpp", r"\bbinw\s*\[\s*nbin\s*\]")
    edges = cxx_table(root / "xpmc" / "bins.hpp", r"\bkEdges")
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, str(root / "xpplot"))
    from xpplot.report import ANALYSIS_BINS, BIN_WIDTHS  # noqa: E402

    failures = []
    if len(dxp) != 9 or sum(dxp) != 1:
        failures.append(f"xprates' dxp is not nine widths that reach 1 from 0: {dxp}")
    if list(BIN_WIDTHS) != dxp:
        failures.append(f"xpplot's BIN_WIDTHS {list(map(str, BIN_WIDTHS))} differ from xprates' dxp {list(map(str, dxp))}")
    if [b - a for a, b in zip(edges, edges[1:])] != dxp or edges[0] != 0:
        failures.append(f"xpmc's edges {list(map(str, edges))} are not 0 and the sums of xprates' dxp {list(map(str, dxp))}")
    analysis = [dxp[b - 1] for b in ANALYSIS_BINS]
    if binw != analysis:
        failures.append(f"systab's binw {list(map(str, binw))} differ from xprates' dxp of the analysis bins "
                        f"{list(ANALYSIS_BINS)}: {list(map(str, analysis))}")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"the same bin widths in xprates, systab, xpplot and xpmc: {', '.join(map(str, dxp))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

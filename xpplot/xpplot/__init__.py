"""xpplot: the corrected fragmentation function of xprates reports as a
figure, and the reports' numbers as a CSV table and a HEPData record.

For a notebook, the report reader:

    import xpplot
    report = xpplot.read_report("nominal.txt")   # raises xpplot.ReportError
    frags = [(b.number, b["frag"].value) for b in report.bins]

Importing the package imports neither matplotlib nor yaml.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Any

__all__ = ["Report", "ReportError", "read_report", "version", "__version__"]

# Loaded on first use, from report.py.
_REPORT_NAMES = ("Report", "ReportError", "read_report")


def _source_tree_version(here: Path) -> str | None:
    """The version in the top-level CMakeLists.txt, when this package lies
    in the project's source tree (xpplot/xpplot/ under it)."""
    try:
        text = (here.parents[1] / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError:
        return None
    match = re.search(r"\bproject\(\s*xprates_analysis\b[^)]*\bVERSION\s+([0-9][0-9.]*)", text)
    return match.group(1) if match else None


def _sdist_version(here: Path) -> str | None:
    """The version in PKG-INFO beside the package: a build from an unpacked
    source archive, which holds no CMakeLists.txt."""
    try:
        text = (here.parent / "PKG-INFO").read_text(encoding="utf-8")
    except OSError:
        return None
    match = re.search(r"^Version:\s*(\S+)\s*$", text, re.MULTILINE)
    return match.group(1) if match else None


def version() -> str:
    """The project version, one number for the programs and xpplot: written
    into the package by CMake when CMake installs it; in the source tree,
    read from the top-level CMakeLists.txt; installed by pip, from the
    package's metadata."""
    try:
        from ._version import VERSION  # type: ignore[import-not-found]

        return str(VERSION)
    except ImportError:
        pass
    here = Path(__file__).resolve().parent
    found = _source_tree_version(here) or _sdist_version(here)
    if found:
        return found
    try:
        from importlib import metadata

        return metadata.version("xpplot")
    except metadata.PackageNotFoundError:  # a copied folder
        return "unknown"


__version__ = version()


def __getattr__(name: str) -> Any:
    if name in _REPORT_NAMES:
        from . import report

        return getattr(report, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_REPORT_NAMES))

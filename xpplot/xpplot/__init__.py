"""xpplot: the corrected fragmentation function of xprates reports as a
figure, and the reports' numbers as a CSV table."""

from __future__ import annotations

import re
from pathlib import Path


def version() -> str:
    """The project version: written into the installed package by CMake; in
    the source tree, read from the top-level CMakeLists.txt."""
    try:
        from ._version import VERSION  # type: ignore[import-not-found]

        return str(VERSION)
    except ImportError:
        pass
    try:
        text = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError:
        return "unknown"
    match = re.search(r"\bproject\([^)]*\bVERSION\s+([0-9][0-9.]*)", text)
    return match.group(1) if match else "unknown"

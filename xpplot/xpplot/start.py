"""The command's entry, for the script, python -m xpplot and pip's entry
point alike: the handlers of SIGINT, SIGTERM and SIGHUP first, before
anything else is imported, then the command."""

from __future__ import annotations

from . import signals

signals.early()

from .cli import run  # noqa: E402

__all__ = ["run"]

"""The one way xpplot ends with a message: Failure, with the exit status it
gives.  The readers of the inputs and the writer of the outputs raise their
own kinds of it; the command tells its message as one line and ends with its
status.  Pure Python."""

from __future__ import annotations

# Exit statuses.
OK = 0
CANNOT_WRITE = 1  # also: matplotlib or yaml missing
BAD_INPUT = 2  # and bad arguments, as argparse does
INTERNAL = 70  # a fault of xpplot's own (EX_SOFTWARE)


class Failure(Exception):
    """The run cannot go on: `message` says why (one line, without the
    'xpplot: error: ' it is told with), `status` is the exit status."""

    status = CANNOT_WRITE

    def __init__(self, message: str, status: int | None = None) -> None:
        super().__init__(message)
        if status is not None:
            self.status = status


class InputError(Failure):
    """An input (a report, a systab output, the metadata file, an argument)
    that cannot be used; nothing is written."""

    status = BAD_INPUT

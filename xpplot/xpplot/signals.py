"""SIGINT, SIGTERM and SIGHUP during a run.

While the run reads and draws, or writes its temporary files, a signal
stops it at once: the handler raises Interrupted, once, and from then on
only notes the signals that come, so that what undoes the run's work is
never interrupted itself.  While the outputs are put in place (outputs.py
holds the signals), a signal is only noted; once every output is in place,
a signal noted makes the outputs be taken back, and the run then ends as
interrupted.  Pure Python."""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from typing import Any, Iterator, NoReturn

SIGNALS = tuple(getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))


class Interrupted(BaseException):
    """A signal stopped the run; not an Exception, so that no handler of
    failures takes it for one."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum

    @property
    def name(self) -> str:
        return signal.Signals(self.signum).name

    @property
    def status(self) -> int:
        """The exit status of a process a signal ended: 128 + its number."""
        return 128 + self.signum


class _State:
    interruptible = False
    pending: int | None = None
    # Whether the handlers of before the run are set again after it: not
    # where the run is the process (the script), which then ends as the
    # run did, whatever signal comes as it exits.
    restore = True


_state = _State()


def _handler(signum: int, frame: Any) -> None:
    if _state.pending is None:
        _state.pending = signum
    if _state.interruptible:
        _state.interruptible = False
        raise Interrupted(signum)


@contextlib.contextmanager
def handled() -> Iterator[None]:
    """The run's handlers of the signals, the earlier ones back after it.
    Outside the main thread, where Python sets no handlers, none."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    # A signal ignored when the run started (as nohup ignores SIGHUP) stays so.
    earlier = {s: signal.signal(s, _handler) for s in SIGNALS if signal.getsignal(s) != signal.SIG_IGN}
    _state.pending, _state.interruptible = None, True
    try:
        yield
    finally:
        _state.interruptible = False
        if _state.restore:
            for s, h in earlier.items():
                signal.signal(s, h)


def for_the_process() -> None:
    """The run is the process: its handlers stay set after it, so that the
    process ends as the run did."""
    _state.restore = False


def exit_now(status: int) -> NoReturn:
    """End the process with `status` at once, its output flushed: Python's
    own exit would first set the signals' handlers back to their defaults,
    and a signal then would end a run that succeeded as one killed."""
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(Exception):
            if stream is not None:
                stream.flush()
    os._exit(status)


def hold() -> None:
    """From now on a signal is only noted (see pending)."""
    _state.interruptible = False


def pending() -> int | None:
    """The first signal that came during the run, if any."""
    return _state.pending

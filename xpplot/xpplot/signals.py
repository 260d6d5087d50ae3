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
import signal
import threading
from typing import Any, Iterator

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
        for s, h in earlier.items():
            signal.signal(s, h)


def default_interrupt() -> None:
    """SIGINT ends the process as the signal does, not with Python's
    KeyboardInterrupt and its traceback, until the run sets its handlers."""
    if threading.current_thread() is threading.main_thread() \
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def hold() -> None:
    """From now on a signal is only noted (see pending)."""
    _state.interruptible = False


def pending() -> int | None:
    """The first signal that came during the run, if any."""
    return _state.pending

"""SIGINT, SIGTERM and SIGHUP during a run.

A handler never raises: an exception raised at whatever line is running
would surface inside a library (matplotlib's import, zipfile's close, a
draw) as another exception, and the signal would be lost.  While the run
reads, draws and writes its temporary files, nothing but xpplot's own
temporary files exist: the handler removes those named so far, writes the
one line and ends the process at once with 128 plus the signal's number.
While the outputs are put in place the signals are blocked, and honoured
once that, or taking it back, is over: the outputs are then taken back and
the run ends as stopped.  Pure Python."""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from typing import Any, Callable, Iterator, NoReturn

SIGNALS = tuple(getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))


def stopped_line(signum: int) -> str:
    """The one line a run stopped by `signum` ends with."""
    return f"xpplot: stopped by {signal.Signals(signum).name}: every output is as it was\n"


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
    # Whether a signal ends the run at once (only temporary files exist).
    running = False
    # The signals blocked by hold(), and the mask they replaced.
    held: set[int] | None = None
    pending: int | None = None
    # Removes the temporary files named so far (outputs.py sets it).
    cleanup: Callable[[], None] | None = None
    # Whether the handlers of before the run are set again after it: not
    # where the run is the process (the script), which then ends as the
    # run did, whatever signal comes as it exits.
    restore = True


_state = _State()


def _handler(signum: int, frame: Any) -> None:
    if _state.running:
        _state.running = False
        if _state.cleanup is not None:
            with contextlib.suppress(Exception):
                _state.cleanup()
        _end(signum)
    if _state.pending is None:
        _state.pending = signum


def _end(signum: int) -> None:
    """The run stopped by `signum`: its one line, and the process ends."""
    if sys.stderr is not None:
        with contextlib.suppress(Exception):
            sys.stderr.write(stopped_line(signum))
            sys.stderr.flush()
    os._exit(128 + signum)


def on_stop(cleanup: Callable[[], None] | None) -> None:
    """What a signal does before it ends the run: remove the temporary
    files named so far."""
    _state.cleanup = cleanup


def early() -> None:
    """The handlers before anything else is imported, so that a signal
    while Python loads matplotlib ends the run as any other; a signal
    ignored when the process started (as nohup ignores SIGHUP) stays so."""
    _state.running = True
    for s in SIGNALS:
        if signal.getsignal(s) != signal.SIG_IGN:
            signal.signal(s, _handler)


@contextlib.contextmanager
def handled() -> Iterator[None]:
    """The run's handlers of the signals, the earlier ones back after it.
    Outside the main thread, where Python sets no handlers, none."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    earlier = {s: signal.signal(s, _handler) for s in SIGNALS if signal.getsignal(s) != signal.SIG_IGN}
    _state.pending, _state.running = None, True
    try:
        yield
    finally:
        _state.running = False
        release()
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
    """From now on a signal is blocked (and noted, see pending) until
    release(): nothing that puts outputs in place or takes them back is
    interrupted."""
    _state.running = False
    if _state.held is None and threading.current_thread() is threading.main_thread():
        _state.held = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)


def pending() -> int | None:
    """The first signal that came during the run, if any: noted by the
    handler, or blocked by hold() and taken now."""
    if _state.pending is None and _state.held is not None:
        if waiting := set(SIGNALS) & signal.sigpending():
            taken = signal.sigtimedwait(tuple(waiting), 0)
            if taken is not None:
                _state.pending = taken.si_signo
    return _state.pending


def release() -> None:
    """The signals blocked by hold() unblocked; one that came meanwhile is
    then taken as pending (never raised)."""
    if _state.held is None:
        return
    pending()
    _state.running = False
    signal.pthread_sigmask(signal.SIG_SETMASK, _state.held)
    _state.held = None

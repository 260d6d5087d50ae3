import signal

# Until the run sets its handlers, SIGINT ends the process as the signal
# does, with no traceback (Python's default raises KeyboardInterrupt).
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, signal.SIG_DFL)

from .cli import run  # noqa: E402

run()

import signal
import sys

# Until the run sets its handlers, SIGINT ends the process as the signal
# does, with no traceback (Python's default raises KeyboardInterrupt).
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, signal.SIG_DFL)

from . import signals  # noqa: E402
from .cli import main  # noqa: E402

signals.for_the_process()
sys.exit(signals.exit_now(main()))

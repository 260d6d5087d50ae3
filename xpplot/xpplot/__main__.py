import sys

from .signals import default_interrupt

default_interrupt()

from .cli import main  # noqa: E402

sys.exit(main())

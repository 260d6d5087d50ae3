"""Text from the input or the user fit for a one-line message.  Pure Python."""

from __future__ import annotations

# What a quoted piece of a file, or a label, is cut to in a message.
WIDTH = 60


def shown(text: str, width: int | None = None, mark: str | None = None) -> str:
    """`text` fit for a one-line message: each character that does not
    print (line ends too) as its escape ('\\n', '\\x01'), or as `mark` if
    given; each byte of a name that is not UTF-8 (as os.fsdecode gives it)
    as '\\xNN'; cut to `width` characters, the last three '...', if given."""
    out = []
    for c in text:
        if "\udc80" <= c <= "\udcff":
            out.append(f"\\x{ord(c) - 0xdc00:02x}")
        elif c.isprintable():
            out.append(c)
        else:
            out.append(mark if mark is not None else c.encode("unicode_escape").decode("ascii"))
    text = "".join(out)
    return text if width is None or len(text) <= width else text[: width - 3] + "..."

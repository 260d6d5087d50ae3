"""Writing the outputs of a run all or nothing, where the user pointed.

A file (new, or a regular file, also through symbolic links) is written in
full to a temporary file beside its target, the link's target for a link,
and renamed over it only when every output of the run is ready.  The file it
replaces is kept under a second name beside it until every output is in
place, and put back if one fails; a new file or record put in place is then
removed again, so that a failure at any step leaves every file as it was.  A stream
(standard output as '-', /dev/stdout or /dev/fd/N, a character device, a
FIFO) cannot be taken back: it is written after every file is ready and
before any is put in place.  A record is a new folder or archive, built
beside its name under a temporary one and put in place by a step that fails
if the name has been taken meanwhile, so that of two runs writing one record
exactly one succeeds and nothing is replaced.
"""

from __future__ import annotations

import contextlib
import ctypes
import errno
import os
import re
import secrets
import shutil
import stat
import tempfile
from dataclasses import dataclass, field
from typing import Sequence


class OutputError(Exception):
    """An output that cannot be written; the message names it."""


def _mode(mode: int) -> int:
    """`mode` less the umask: what a new file or folder gets."""
    umask = os.umask(0)
    os.umask(umask)
    return mode & ~umask


def _descriptor(path: str) -> int | None:
    """N if `path` leads through symbolic links to /dev/fd/N or
    /proc/self/fd/N (as /dev/stdout does): a descriptor of this process."""
    own = re.compile(rf"/(?:dev/fd|proc/(?:self|{os.getpid()})/fd)/(\d+)")
    path = os.path.abspath(path)
    for _ in range(40):
        if match := own.fullmatch(path):
            return int(match.group(1))
        if not os.path.islink(path):
            return None
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    return None


def _is_stream(path: str) -> bool:
    with contextlib.suppress(OSError):
        mode = os.stat(path).st_mode
        return stat.S_ISCHR(mode) or stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)
    return False


def identity(path: str) -> tuple[int, int] | str:
    """What tells whether two names are one file: device and inode of an
    existing file, else the absolute path with every link resolved."""
    with contextlib.suppress(OSError):
        info = os.stat(path)
        return info.st_dev, info.st_ino
    return os.path.realpath(path)


# renameat2(2): its directory argument for the current folder, and the flag
# that makes it fail with EEXIST where the new name exists.
_AT_FDCWD = -100
_RENAME_NOREPLACE = 1
# What it gives where the file system, the kernel or the C library cannot.
_NO_NOREPLACE = {errno.EINVAL, errno.ENOSYS, errno.ENOTSUP, errno.EOPNOTSUPP}


def _rename_noreplace(source: str, target: str) -> None:
    """Rename `source` to `target` in one step that fails with EEXIST if
    `target` exists, whatever it is (also a dangling link)."""
    try:
        renameat2 = ctypes.CDLL(None, use_errno=True).renameat2
    except (OSError, AttributeError):  # a C library without it
        raise OSError(errno.ENOSYS, os.strerror(errno.ENOSYS)) from None
    renameat2.argtypes = (ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint)
    renameat2.restype = ctypes.c_int
    if renameat2(_AT_FDCWD, os.fsencode(source), _AT_FDCWD, os.fsencode(target), _RENAME_NOREPLACE) != 0:
        number = ctypes.get_errno()
        raise OSError(number, os.strerror(number), target)


def _place_new(source: str, target: str) -> None:
    """Put the file or folder `source` at the new name `target`, failing
    with EEXIST, and replacing nothing, if `target` exists by then."""
    try:
        _rename_noreplace(source, target)
        return
    except OSError as e:
        if e.errno not in _NO_NOREPLACE:
            raise
    # Where renameat2 cannot refuse to replace: a second name for a file,
    # made only if the name is free; for a folder, a new folder, made only
    # if the name is free and then holding this run's files alone.
    if not os.path.isdir(source):
        os.link(source, target)
        os.unlink(source)
        return
    os.mkdir(target, 0o777)
    try:
        for name in os.listdir(source):
            os.rename(os.path.join(source, name), os.path.join(target, name))
    except OSError:
        shutil.rmtree(target, ignore_errors=True)
        raise
    os.rmdir(source)


def _free_name(target: str, kind: str) -> str:
    """A name beside `target`, hidden and most likely free."""
    folder, base = os.path.split(target)
    return os.path.join(folder, f".{base}.{secrets.token_hex(4)}.{kind}")


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


@dataclass
class Output:
    """One output: `name` as the user gave it, `data` its bytes, or
    `files` for a record (a folder of files; `data` then the archive, if
    the name asks for one)."""

    name: str
    data: bytes = b""
    record: bool = False
    files: dict[str, bytes] = field(default_factory=dict)
    temporary: str | None = None
    # The name under which the file replaced is kept until the run has
    # succeeded: set before the file is linked or renamed there, so that a
    # failure or an interrupt at any step finds it (take_back).
    backup: str | None = None
    placed: bool = False

    @property
    def stream(self) -> bool:
        return not self.record and (self.name == "-" or _descriptor(self.name) is not None or _is_stream(self.name))

    @property
    def target(self) -> str:
        """The file that is written: the record under its name, a file at the
        end of its links."""
        return os.path.abspath(self.name.rstrip("/") or "/") if self.record else os.path.realpath(self.name)

    def prepare(self) -> None:
        """Write a file's temporary file, or a record's temporary folder or archive."""
        if not self.record:
            # What the links lead to: a loop of links (ELOOP) or a link
            # through something that is no folder is refused here, so that
            # the name is not taken for a new file and the link replaced.
            with contextlib.suppress(FileNotFoundError):
                os.stat(self.name)
        target = self.target
        folder, base = os.path.dirname(target), os.path.basename(target)
        if not self.record and os.path.isdir(target):
            # Found now, not when the files are renamed into place one by one.
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
        if self.record and not self.data:
            self.temporary = tempfile.mkdtemp(dir=folder, prefix=f".{base}.", suffix=".tmp")
            os.chmod(self.temporary, _mode(0o777))
            for name, content in self.files.items():
                with open(os.path.join(self.temporary, name), "xb") as out:
                    out.write(content)
            return
        fd, self.temporary = tempfile.mkstemp(dir=folder, prefix=f".{base}.", suffix=".tmp")
        with os.fdopen(fd, "wb") as out:
            out.write(self.data)
        # mkstemp makes the file private; give it the mode a new file gets.
        os.chmod(self.temporary, _mode(0o666))

    def write_stream(self) -> None:
        fd = 1 if self.name == "-" else _descriptor(self.name)
        if fd is not None:
            _write_all(fd, self.data)
            return
        fd = os.open(self.name, os.O_WRONLY | os.O_NOCTTY)
        try:
            _write_all(fd, self.data)
        finally:
            os.close(fd)

    def commit(self) -> None:
        """Put the output in place, keeping the file it replaces."""
        assert self.temporary is not None
        target = self.target
        if self.record:
            _place_new(self.temporary, target)
        else:
            if os.path.lexists(target):
                self._keep(target)
            os.replace(self.temporary, target)
        self.temporary = None
        self.placed = True

    def _keep(self, target: str) -> None:
        """The file `target` kept under a second name beside it, `backup`:
        a hard link, so that `target` stays in place; where the file system
        or its owner allows none, `target` renamed."""
        while True:
            self.backup = _free_name(target, "old")
            try:
                os.link(target, self.backup, follow_symlinks=False)
                return
            except FileExistsError:  # not this run's
                self.backup = None
                continue
            except OSError:
                pass
            if os.path.lexists(self.backup):
                self.backup = None
                continue
            try:
                os.rename(target, self.backup)
            except OSError:
                self.backup = None
                raise
            return

    def _put_back(self) -> None:
        """The file replaced back at the target, whatever step of commit
        was reached: where the target is still that file (a second name
        was made for it, nothing more), that name removed; else the file
        renamed back over the target or into its empty place."""
        assert self.backup is not None
        try:
            kept = os.lstat(self.backup)
        except FileNotFoundError:  # neither linked nor renamed there
            self.backup = None
            return
        try:
            now = os.lstat(self.target)
        except FileNotFoundError:
            now = None
        if now is not None and (now.st_dev, now.st_ino) == (kept.st_dev, kept.st_ino):
            os.unlink(self.backup)
        else:
            os.replace(self.backup, self.target)
        self.backup = None

    def take_back(self) -> None:
        """Undo commit, at whatever step it stopped: the file replaced back
        in place, or what was new removed."""
        if self.backup is not None:
            self._put_back()
            self.placed = False
            return
        if not self.placed:
            return
        target = self.target
        if self.record and os.path.isdir(target) and not os.path.islink(target):
            # Renamed aside first, so that the name is free at once.
            aside = _free_name(target, "gone")
            os.rename(target, aside)
            shutil.rmtree(aside, ignore_errors=True)
        else:
            os.unlink(target)
        self.placed = False

    def discard(self, done: bool) -> None:
        """Remove the temporary file or folder, and the file kept if the
        run is `done`; else a file kept is what take_back could not put
        back, and stays."""
        if self.backup is not None and done:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.backup)
            self.backup = None
        if self.temporary is None:
            return
        if os.path.isdir(self.temporary) and not os.path.islink(self.temporary):
            shutil.rmtree(self.temporary, ignore_errors=True)
        else:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.temporary)
        self.temporary = None


def _reason(e: OSError) -> str:
    return e.strerror or str(e)


def write_all(outputs: Sequence[Output]) -> None:
    """Every output or, on the first failure, none: raises OutputError
    naming the output, and leaves every existing file as it was (a stream
    already written to cannot be taken back, so streams come after the files
    are ready and before any is put in place)."""
    files = [o for o in outputs if not o.stream]
    streams = [o for o in outputs if o.stream]
    current = outputs[0] if outputs else None
    done = False
    try:
        for current in files:
            current.prepare()
        for current in streams:
            current.write_stream()
        # The record first: it is the one that may meet a name taken since.
        for current in sorted(files, key=lambda o: not o.record):
            current.commit()
        done = True
    except OSError as e:
        assert current is not None
        message = f"cannot write {'standard output' if current.name == '-' else current.name}: {_reason(e)}"
        kept = _take_back(files)
        raise OutputError(message + "".join(kept)) from None
    except BaseException:  # a fault, or an interrupt: nothing left half done either
        _take_back(files)
        raise
    finally:
        for o in files:
            o.discard(done)


def _take_back(files: Sequence[Output]) -> list[str]:
    """Every output put in place taken back, the last first; what could not
    be, told as the rest of the message (a file kept is not removed)."""
    told = []
    for o in reversed(files):
        try:
            o.take_back()
        except OSError as e:
            if o.backup is not None:
                told.append(f"; the earlier {o.name} is kept as {o.backup} ({_reason(e)})")
                o.backup = None
            else:
                told.append(f"; {o.name} could not be removed again ({_reason(e)})")
    return told

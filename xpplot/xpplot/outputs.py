"""Writing the outputs of a run all or nothing, where the user pointed.

A file (new, or a regular file, also through symbolic links; an archive of
the record is one) is written in full to a temporary file beside its
target, the link's target for a link, and renamed over it only when every
output of the run is ready.  The file it replaces is kept under a second
name beside it until every output is in place, and put back if one fails; a
new file put in place is then removed again, so that a failure at any step
leaves every file as it was.  A stream (standard output as '-', /dev/stdout
or /dev/fd/N, a character device, a FIFO) cannot be taken back: it is
written after every file is ready and before any is put in place.

A record written as a folder is built beside its name under a temporary
one.  Where the name is free it is put there by a step that fails if the
name has been taken meanwhile; where the name holds a record of xpplot's
(nothing but the files a record holds), the two folders exchange names in
one step and the old one is removed at the end, file by file: a folder
holding anything else is never replaced nor emptied.

SIGINT, SIGTERM and SIGHUP (signals.py) stop the run while the files are
written, the temporary files named so far removed; while they are put in
place, a signal is blocked until every output is in place, then every output
is taken back.  Either way every output is left as it was and no temporary
file stays.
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
from dataclasses import dataclass
from typing import IO, Callable, Sequence

from . import signals
from .failure import Failure
from .tables import MARK, PNG_SIGNATURE, RECORD_FILES, SUBMISSION


class OutputError(Failure):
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


# renameat2(2): its directory argument for the current folder, its flags
# that make it fail with EEXIST where the new name exists, and that exchange
# two names.
_AT_FDCWD = -100
_RENAME_NOREPLACE = 1
_RENAME_EXCHANGE = 2
# What it gives where the file system, the kernel or the C library cannot.
_UNSUPPORTED = {errno.EINVAL, errno.ENOSYS, errno.ENOTSUP, errno.EOPNOTSUPP}


def _renameat2(source: str, target: str, flags: int) -> None:
    try:
        renameat2 = ctypes.CDLL(None, use_errno=True).renameat2
    except (OSError, AttributeError):  # a C library without it
        raise OSError(errno.ENOSYS, os.strerror(errno.ENOSYS)) from None
    renameat2.argtypes = (ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint)
    renameat2.restype = ctypes.c_int
    if renameat2(_AT_FDCWD, os.fsencode(source), _AT_FDCWD, os.fsencode(target), flags) != 0:
        number = ctypes.get_errno()
        raise OSError(number, os.strerror(number), target)


def _rename_noreplace(source: str, target: str) -> None:
    """Rename `source` to `target` in one step that fails with EEXIST if
    `target` exists, whatever it is (also a dangling link)."""
    _renameat2(source, target, _RENAME_NOREPLACE)


def _exchange(a: str, b: str) -> None:
    """Exchange the names of `a` and `b` in one step."""
    _renameat2(a, b, _RENAME_EXCHANGE)


def _place_new(source: str, target: str) -> None:
    """Put the file or folder `source` at the new name `target`, failing
    with EEXIST, and replacing nothing, if `target` exists by then."""
    try:
        _rename_noreplace(source, target)
        return
    except OSError as e:
        if e.errno not in _UNSUPPORTED:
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
    # The folder is in place once its files are: the emptied one left
    # behind (where it cannot be removed now) goes with the temporaries.
    with contextlib.suppress(OSError):
        os.rmdir(source)


def _free_name(target: str, kind: str) -> str:
    """A name beside `target`, hidden and most likely free."""
    folder, base = os.path.split(target)
    return os.path.join(folder, f".{base}.{secrets.token_hex(4)}.{kind}")


def _sync(out: IO[bytes]) -> None:
    """A new file's bytes on the disk before its name is: flushed and
    synced, so that after a power cut the name never stands for an empty
    or partial file."""
    out.flush()
    os.fsync(out.fileno())


def _sync_folder(path: str) -> None:
    """The names in folder `path` on the disk (a rename is, once its
    folder is synced).  A file system that cannot sync a folder is left
    as it is."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return
    try:
        with contextlib.suppress(OSError):
            os.fsync(fd)
    finally:
        os.close(fd)


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _id(path: str) -> tuple[int, int] | None:
    """Device and inode of what `path` names (a link itself), None if nothing."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    return info.st_dev, info.st_ino


def record_folder(path: str) -> bool:
    """Whether `path` is a folder (not a link to one) that holds nothing but
    a record of xpplot's: its submission.yaml, and else only files of the
    names a record has, each YAML file beginning with xpplot's mark and each
    image a PNG.  A file of the user's, whatever its name, is none of them."""
    try:
        if not stat.S_ISDIR(os.lstat(path).st_mode):
            return False
        names = os.listdir(path)
        return SUBMISSION in names and all(name in RECORD_FILES and _written_by_xpplot(os.path.join(path, name))
                                           for name in names)
    except OSError:
        return False


def _written_by_xpplot(path: str) -> bool:
    """Whether the file `path` (not a link) begins as xpplot writes a
    file of that kind."""
    if not stat.S_ISREG(os.lstat(path).st_mode):
        return False
    head = MARK if path.endswith(".yaml") else PNG_SIGNATURE
    with open(path, "rb") as f:
        return f.read(len(head)) == head


def _remove_record(path: str) -> None:
    """Remove the record folder `path`: the files of a record's names, then
    the folder, which fails (ENOTEMPTY) if anything else is in it."""
    for name in os.listdir(path):
        if name in RECORD_FILES:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(path, name))
    os.rmdir(path)


@dataclass
class Output:
    """One output: `name` as the user gave it and `data` its bytes; or, for
    a record written as a folder, `files` by name."""

    name: str
    data: bytes = b""
    files: dict[str, bytes] | None = None
    temporary: str | None = None
    # The name under which what is replaced is kept until the run has
    # succeeded: set before it is linked, renamed or exchanged there, so
    # that a failure at any step finds it (take_back).
    backup: str | None = None
    placed: bool = False
    # A folder's: what stood at its name, and the folder this run built.
    _old: tuple[int, int] | None = None
    _new: tuple[int, int] | None = None
    # A folder's temporary folder emptied into a new one, still to remove.
    _emptied: str | None = None

    @property
    def folder(self) -> bool:
        return self.files is not None

    @property
    def stream(self) -> bool:
        return not self.folder and (self.name == "-" or _descriptor(self.name) is not None or _is_stream(self.name))

    @property
    def target(self) -> str:
        """The path that is written: a folder under its name, a file at the
        end of its links."""
        return os.path.abspath(self.name.rstrip("/") or "/") if self.folder else os.path.realpath(self.name)

    def prepare(self) -> None:
        """Write a file's temporary file, or a folder's temporary folder."""
        if not self.folder:
            # What the links lead to: a loop of links (ELOOP) or a link
            # through something that is no folder is refused here, so that
            # the name is not taken for a new file and the link replaced.
            with contextlib.suppress(FileNotFoundError):
                os.stat(self.name)
        target = self.target
        if self.files is not None:
            if os.path.lexists(target) and not record_folder(target):
                raise FileExistsError(errno.EEXIST, "it exists and is no record of xpplot's")
            self._make(target, lambda path: os.mkdir(path, 0o777))
            assert self.temporary is not None
            for name, content in self.files.items():
                with open(os.path.join(self.temporary, name), "xb") as out:
                    out.write(content)
                    _sync(out)
            _sync_folder(self.temporary)
            return
        if os.path.isdir(target):
            # Found now, not when the files are renamed into place one by one.
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
        fd = self._make(target, lambda path: os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        with os.fdopen(fd, "wb") as out:
            out.write(self.data)
            _sync(out)

    def _make(self, target: str, make: Callable[[str], int | None]) -> int | None:
        """The temporary file or folder beside `target`, made by `make` under
        a free hidden name, which is set before it is made, so that a
        signal at any step finds it (discard)."""
        while True:
            self.temporary = _free_name(target, "tmp")
            try:
                return make(self.temporary)
            except FileExistsError:  # not this run's
                self.temporary = None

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
        """Put the output in place, keeping what it replaces."""
        assert self.temporary is not None
        target = self.target
        if self.folder:
            self._commit_folder(target)
        else:
            if os.path.lexists(target):
                self._keep(target)
            os.replace(self.temporary, target)
            self.temporary = None
        self.placed = True

    def _commit_folder(self, target: str) -> None:
        assert self.temporary is not None
        self._new = _id(self.temporary)
        self._old = _id(target)
        if self._old is None:
            self._place_new_folder(target)
            return
        if not record_folder(target):
            raise FileExistsError(errno.EEXIST, "it exists and is no record of xpplot's")
        # The two folders exchange names; where that cannot be done, the old
        # one is renamed aside and the new one put in the name left free.
        self.backup = self.temporary
        try:
            _exchange(self.temporary, target)
        except OSError as e:
            if e.errno not in _UNSUPPORTED:
                raise
            self.backup = _free_name(target, "old")
            os.rename(target, self.backup)
            self._place_new_folder(target)
        else:
            self._placed_new(target)
        if not record_folder(self.backup):  # another hand put something else there meanwhile
            raise FileExistsError(errno.EEXIST, "it no longer holds a record of xpplot's alone")

    def _place_new_folder(self, target: str) -> None:
        """The run's folder put at the free name `target`."""
        assert self.temporary is not None
        _place_new(self.temporary, target)
        if os.path.lexists(self.temporary):  # emptied into a new folder, and left
            self._emptied = self.temporary
        self._placed_new(target)

    def _placed_new(self, target: str) -> None:
        """The run's folder is at `target` now (where no rename could put it
        there, its files were moved into a new folder of that name, and the
        emptied one, if it is still there, is removed at the end)."""
        self._new = _id(target)
        self.temporary = None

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
        kept = _id(self.backup)
        if kept is None:  # neither linked nor renamed there
            self.backup = None
            return
        if _id(self.target) == kept:
            os.unlink(self.backup)
        else:
            os.replace(self.backup, self.target)
        self.backup = None

    def _put_back_folder(self) -> None:
        """The folder's name back to what it was, whatever step of commit
        was reached, and the run's folder made temporary again."""
        target = self.target
        now, kept = _id(target), _id(self.backup) if self.backup is not None else None
        if now is not None and now == self._new:
            if self._old is not None and kept == self._old:
                try:
                    _exchange(self.backup, target)  # type: ignore[arg-type]
                except OSError as e:
                    if e.errno not in _UNSUPPORTED:
                        raise
                    aside = _free_name(target, "tmp")
                    os.rename(target, aside)
                    self.temporary = aside
                    os.rename(self.backup, target)  # type: ignore[arg-type]
                else:
                    self.temporary = self.backup
            else:
                aside = _free_name(target, "tmp")
                os.rename(target, aside)
                self.temporary = aside
        elif now is None and self._old is not None and kept == self._old:
            os.rename(self.backup, target)  # type: ignore[arg-type]
        elif kept is not None and kept == self._new:
            self.temporary = self.backup  # the exchange was not made
        self.backup = None

    def take_back(self) -> None:
        """Undo commit, at whatever step it stopped: what was replaced back
        in place, or what was new removed."""
        if self.folder:
            if self.placed or self.backup is not None or self.temporary is None:
                self._put_back_folder()
            self.placed = False
            return
        if self.backup is not None:
            self._put_back()
            self.placed = False
            return
        if not self.placed:
            return
        os.unlink(self.target)
        self.placed = False

    def discard(self, done: bool) -> list[str]:
        """Remove the temporary file or folder, and what was replaced if the
        run is `done`; else what was kept is what take_back could not put
        back, and stays.  What cannot be removed, told."""
        told = []
        if self.backup is not None and done:
            try:
                if self.folder:
                    _remove_record(self.backup)
                else:
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(self.backup)
            except OSError as e:
                left = _left_in(self.backup) if self.folder else None
                if left is None:
                    told.append(f"the earlier {self.name} is kept as {self.backup}: it cannot be removed ({_reason(e)})")
                elif not left:
                    told.append(f"the earlier {self.name} is removed but its folder {self.backup}, now empty:"
                                f" it cannot be removed ({_reason(e)})")
                else:
                    told.append(f"what is left of the earlier {self.name} ({', '.join(left)}) is in {self.backup}:"
                                f" it cannot be removed ({_reason(e)})")
            self.backup = None
        if self._emptied is not None:
            with contextlib.suppress(FileNotFoundError):
                try:
                    os.rmdir(self._emptied)
                except OSError as e:
                    told.append(f"the emptied temporary folder {self._emptied} cannot be removed ({_reason(e)})")
            self._emptied = None
        if self.temporary is not None:
            failed: list[str] = []
            if os.path.isdir(self.temporary) and not os.path.islink(self.temporary):
                shutil.rmtree(self.temporary, onerror=lambda f, p, e: failed.append(_reason(e[1])))
            else:
                try:
                    os.unlink(self.temporary)
                except FileNotFoundError:
                    pass
                except OSError as e:
                    failed.append(_reason(e))
            if failed and os.path.lexists(self.temporary):
                told.append(f"the temporary {self.temporary} cannot be removed ({failed[0]})")
            self.temporary = None
        return told


def _left_in(folder: str) -> list[str] | None:
    """The names folder `folder` still holds, None if it cannot be read."""
    try:
        return sorted(os.listdir(folder))
    except OSError:
        return None


def _reason(e: BaseException) -> str:
    return (e.strerror if isinstance(e, OSError) else None) or str(e)


# The files of the run being written: what recover() undoes if a signal
# stopped the run where write_all could not.
_active: list[Output] = []


def write_all(outputs: Sequence[Output]) -> list[str]:
    """Every output or, on the first failure or a signal, none: raises
    OutputError naming the output, or signals.Interrupted, and leaves every
    existing file as it was (a stream already written to cannot be taken
    back, so streams come after the files are ready and before any is put
    in place).  Returns the warnings of what could not be removed once
    every output was in place."""
    files = [o for o in outputs if not o.stream]
    streams = [o for o in outputs if o.stream]
    _active[:] = files
    signals.on_stop(_remove_temporaries)
    current = outputs[0] if outputs else None
    done = False
    told: list[str] = []
    try:
        for current in files:
            current.prepare()
        for current in streams:
            current.write_stream()
        signals.hold()
        # The record first: it is the one that may meet a name taken since.
        for current in sorted(files, key=lambda o: not o.folder):
            current.commit()
        if (signum := signals.pending()) is not None:
            raise signals.Interrupted(signum)
        # The renames on the disk: every folder that got a new name.
        for folder in dict.fromkeys(os.path.dirname(o.target) for o in files):
            _sync_folder(folder)
        done = True
    except OSError as e:
        signals.hold()
        assert current is not None
        message = f"cannot write {'standard output' if current.name == '-' else current.name}: {_reason(e)}"
        kept = _take_back(files)
        raise OutputError(message + "".join(kept)) from None
    except BaseException:  # a fault, or a signal: nothing left half done either
        signals.hold()
        _take_back(files)
        raise
    finally:
        signals.hold()
        for o in files:
            told += o.discard(done)
        _active.clear()
        signals.on_stop(None)
    return told


def _remove_temporaries() -> None:
    """What a signal does while the outputs are written: remove their
    temporary files named so far (nothing else exists yet)."""
    for o in _active:
        with contextlib.suppress(Exception):
            o.discard(False)


def recover() -> None:
    """Undo what write_all could not, where a signal stopped the run as it
    was undoing a failure."""
    signals.hold()
    _take_back(_active)
    for o in _active:
        o.discard(False)
    _active.clear()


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

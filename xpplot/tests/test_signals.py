"""All or nothing under faults and signals: a failure, SIGINT, SIGTERM or
SIGHUP at each system call that writes the outputs or puts them in place
leaves every output all old or all new, nothing hidden beside them, one line
on standard error and the signal's exit status (128 plus its number).  In
this process through cli.main, the figure stood in for; then the script as
a process, signalled at random times.  Needs yaml (the record); without it
this exits with status 77, which ctest shows as a skipped test."""

from __future__ import annotations

import contextlib
import errno
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable
from unittest import mock

from support import EXAMPLE_PATH, XPPLOT, main_needing, run_main

from xpplot.tables import MARK

OLD = b"from an earlier run\n"
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Commit(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def state(self) -> dict[str, object]:
        """Every name in the folder (hidden ones too), with its content."""
        return {str(p.relative_to(self.folder)): None if p.is_dir() else p.read_bytes()
                for p in sorted(self.folder.rglob("*"))}

    def test_a_fault_or_a_signal_at_any_call(self) -> None:
        """Each call that makes a temporary file, links, renames, replaces
        or exchanges names in turn fails (EIO, before the call) or has a
        signal come (before or after it): the run ends with every output
        old, or succeeds with every output new.  Where the file system
        allows no hard links and renameat2 neither refuses to replace nor
        exchanges, the other ways are taken and held to the same."""
        from xpplot import cli, outputs, signals

        calls, fire_at = 0, 0
        fault: Callable[[], None] = lambda: None
        after = False

        def counted(real: Callable[..., object]) -> Callable[..., object]:
            """`real`, counted where the outputs call it."""
            def call(*args: object, **kwargs: object) -> object:
                nonlocal calls
                if sys._getframe(1).f_globals.get("__name__") != outputs.__name__:
                    return real(*args, **kwargs)
                calls += 1
                if calls == fire_at and not after:
                    fault()
                result = real(*args, **kwargs)
                if calls == fire_at and after:
                    fault()
                return result
            return call

        def unsupported(*args: object, **kwargs: object) -> None:
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))

        def no_links(*args: object, **kwargs: object) -> None:
            raise OSError(errno.EPERM, os.strerror(errno.EPERM))

        def eio() -> None:
            raise OSError(errno.EIO, os.strerror(errno.EIO))

        def ended(signum: int) -> None:
            raise signals.Interrupted(signum)

        def sender(signum: int) -> Callable[[], None]:
            return lambda: os.kill(os.getpid(), signum)

        def run(existing: bool, record: str, plain: bool) -> tuple[int, str, dict[str, object]]:
            nonlocal calls
            for p in self.folder.iterdir():
                shutil.rmtree(p) if p.is_dir() else p.unlink()
            out = self.folder / record
            if existing:
                for name in ("figure.svg", "table.csv"):
                    (self.folder / name).write_bytes(OLD)
                if out.suffix == ".zip":
                    out.write_bytes(OLD)
                else:
                    out.mkdir()
                    (out / "submission.yaml").write_bytes(MARK + OLD)  # a record of xpplot's
            before = self.state()
            calls = 0
            with contextlib.ExitStack() as stack:
                stack.enter_context(mock.patch.object(cli, "_figure", lambda plan, fmt: b"new figure"))
                stack.enter_context(mock.patch.object(cli, "_record_images", lambda plan, figure, fmt: (b"png", b"thumb")))
                for step in ("link", "rename", "replace"):
                    stack.enter_context(mock.patch(f"os.{step}", counted(getattr(os, step))))
                for step in ("open", "mkdir"):
                    stack.enter_context(mock.patch(f"os.{step}", counted(getattr(os, step))))
                stack.enter_context(mock.patch.object(outputs, "_renameat2", counted(outputs._renameat2)))
                # The process is the test's: where the run would end it, the
                # run is ended as stopped (its temporary files removed by
                # then, as the handler does before it ends the process).
                stack.enter_context(mock.patch.object(signals, "_end", ended))
                if plain:
                    stack.enter_context(mock.patch("os.link", counted(no_links)))
                    stack.enter_context(mock.patch.object(outputs, "_rename_noreplace", counted(unsupported)))
                    stack.enter_context(mock.patch.object(outputs, "_exchange", counted(unsupported)))
                done = run_main("-o", self.folder / "figure.svg", "--csv", self.folder / "table.csv",
                                "--hepdata", out, EXAMPLE_PATH)
            return done.status, done.stderr, before

        faults = [("EIO", eio, False, 1)] + [(signal.Signals(s).name + where, sender(s), later, 128 + s)
                                             for s in SIGNALS for where, later in ((" before", False), (" after", True))]
        for plain in (False, True):
            for existing in (True, False):
                for record in ("record", "record.zip"):
                    fire_at = 0
                    status, stderr, _ = run(existing, record, plain)
                    self.assertEqual((status, stderr), (0, ""))
                    new = self.state()
                    self.assertEqual((new["figure.svg"], new["table.csv"]), (b"new figure", new["table.csv"]))
                    total = calls
                    self.assertGreater(total, 3)
                    for name, fault, after, failed in faults:
                        for fire_at in range(1, total + 1):
                            with self.subTest(plain=plain, existing=existing, record=record, fault=name, call=fire_at):
                                status, stderr, before = run(existing, record, plain)
                                self.assertNotIn("Traceback", stderr)
                                self.assertEqual(stderr.count("\n"), 0 if status == 0 else 1, stderr)
                                if status == 0:
                                    self.assertEqual(self.state(), new)
                                else:
                                    self.assertEqual(status, failed, stderr)
                                    self.assertEqual(self.state(), before)
                                    if failed > 128:
                                        self.assertEqual(stderr, f"xpplot: stopped by {name.split()[0]}:"
                                                                 " every output is as it was\n")

    def test_a_kept_copy_that_cannot_be_removed_is_told(self) -> None:
        """Once every output is in place, the earlier one that cannot be
        removed is named in a warning; the run succeeds."""
        from xpplot import outputs

        figure, record = self.folder / "figure.csv", self.folder / "record"
        for remove, out, args in (("os.unlink", figure, ["--csv", figure]),
                                  ("os.rmdir", record, ["--hepdata", record])):
            with self.subTest(remove):
                self.assertEqual(run_main(*args, "--label", "old", EXAMPLE_PATH).status, 0)
                refused = mock.patch(remove, side_effect=PermissionError(errno.EACCES, os.strerror(errno.EACCES)))
                with mock.patch.object(outputs, "_exchange", wraps=outputs._exchange), refused:
                    done = run_main(*args, "--label", "new", EXAMPLE_PATH)
                self.assertEqual(done.status, 0)
                # A folder is emptied first: the message says so.
                kept = (f"the earlier {out} is kept as" if out == figure else
                        f"the earlier {out} is removed but its folder")
                self.assertRegex(done.stderr, f"^xpplot: warning: {kept} {self.folder}/"
                                              rf"\.{out.name}\.[0-9a-f]+\.(old|tmp)(, now empty)?: it cannot be removed"
                                              r" \(Permission denied\)\n$")
                self.assertIn(b"'new'", (record / "submission.yaml").read_bytes() if out == record else b"'new'")


    def test_an_emptied_folder_that_cannot_be_removed_keeps_the_new_record(self) -> None:
        """Where no rename can put the record's folder in place, its files
        go into a new folder of the name; the emptied temporary one that
        cannot be removed is told, and the new record stays with the other
        outputs (regression: the table was put back, the earlier record
        left hidden)."""
        from xpplot import outputs

        record, table = self.folder / "record", self.folder / "table.csv"
        for existing in (False, True):
            with self.subTest(existing=existing):
                shutil.rmtree(record, ignore_errors=True)
                if existing:
                    self.assertEqual(run_main("--hepdata", record, "--label", "old", EXAMPLE_PATH).status, 0)
                table.write_bytes(OLD)
                real_rmdir = os.rmdir

                def rmdir(path: str, *args: object, **kwargs: object) -> None:
                    if Path(path).name.endswith(".tmp") and any(Path(path).iterdir()) is False:
                        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
                    real_rmdir(path, *args, **kwargs)

                def unsupported(*args: object, **kwargs: object) -> None:
                    raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))

                with mock.patch.object(outputs, "_rename_noreplace", unsupported), \
                        mock.patch.object(outputs, "_exchange", unsupported), mock.patch("os.rmdir", rmdir):
                    done = run_main("--csv", table, "--hepdata", record, "--label", "new", EXAMPLE_PATH)
                self.assertEqual(done.status, 0, done.stderr)
                self.assertRegex(done.stderr, r"^xpplot: warning: the emptied temporary folder \S+\.tmp cannot be"
                                              r" removed \(Permission denied\)\n$")
                self.assertIn(b"'new'", (record / "submission.yaml").read_bytes())
                self.assertNotEqual(table.read_bytes(), OLD)
                for left in self.folder.glob(".record.*"):
                    left.rmdir()


# Runs the command with a signal sent to itself inside a library call:
#   python -c INSIDE PACKAGE_ROOT PLACE SIGNUM ARGS...
INSIDE = '''
import os, sys
sys.path.insert(0, sys.argv[1])
place, signum, args = sys.argv[2], int(sys.argv[3]), sys.argv[4:]
fire = lambda: os.kill(os.getpid(), signum)
if place.startswith("import "):
    class Finder:
        def find_spec(self, name, path, target=None):
            if name == place[7:]:
                fire()
            return None
    sys.meta_path.insert(0, Finder())
elif place == "zipfile close":  # a member of the archive being closed
    import zipfile
    close = zipfile._ZipWriteFile.close
    zipfile._ZipWriteFile.close = lambda self: (fire(), close(self))[1]
elif place == "draw":
    import matplotlib.backends.backend_agg as agg
    draw = agg.FigureCanvasAgg.draw
    agg.FigureCanvasAgg.draw = lambda self: (fire(), draw(self))[1]
sys.argv = ["xpplot", *args]
from xpplot.start import run
run()
'''


class SignalsInsideLibraries(unittest.TestCase):
    def test_a_signal_inside_a_library_call_ends_the_run_as_any_other(self) -> None:
        """A signal while matplotlib, numpy or yaml is imported, while the
        record's archive closes a member or while the figure is drawn: one line,
        128 plus its number, every output as it was and nothing hidden left
        (regression: the exception raised inside the library became its
        own error, the signal lost)."""
        from support import PACKAGE_ROOT

        places = ["import matplotlib", "import matplotlib.cbook", "import numpy", "import yaml", "zipfile close",
                  "draw"]
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            for k, place in enumerate(places):
                signum = SIGNALS[k % 3]
                with self.subTest(place, signal=signal.Signals(signum).name):
                    for p in folder.iterdir():
                        p.unlink()
                    for out in ("figure.png", "table.csv", "record.zip"):
                        (folder / out).write_bytes(OLD)
                    done = subprocess.run(
                        [sys.executable, "-c", INSIDE, str(PACKAGE_ROOT), place, str(int(signum)),
                         "-o", str(folder / "figure.png"), "--csv", str(folder / "table.csv"),
                         "--hepdata", str(folder / "record.zip"), str(EXAMPLE_PATH)],
                        capture_output=True, timeout=120)
                    self.assertEqual(done.returncode, 128 + signum, done.stderr)
                    self.assertEqual(done.stderr.decode(),
                                     f"xpplot: stopped by {signal.Signals(signum).name}: every output is as it was\n")
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), ["figure.png", "record.zip", "table.csv"])
                    self.assertTrue(all(p.read_bytes() == OLD for p in folder.iterdir()))


def wait_for_handlers(pid: int) -> None:
    """Until the process catches SIGTERM, as the run does once it has set
    its handlers (or has ended)."""
    bit = 1 << (signal.SIGTERM - 1)
    for _ in range(2000):
        try:
            with open(f"/proc/{pid}/status") as status:
                caught = next(int(line.split()[1], 16) for line in status if line.startswith("SigCgt:"))
        except (OSError, StopIteration):
            return
        if caught & bit:
            return
        time.sleep(0.005)


class RandomSignals(unittest.TestCase):
    def test_signals_at_random_times(self) -> None:
        """The script as a process, signalled after a random delay: ended by
        the signal (or with 128 plus its number), every output old and at
        most one line on standard error; or done, every output new."""
        rng = random.Random(int(os.environ.get("XPPLOT_SIGNAL_SEED", "32")))
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            table, record = folder / "table.csv", folder / "record.zip"
            new = None
            for attempt in range(12):
                signum = SIGNALS[attempt % 3]
                table.write_bytes(OLD)
                record.write_bytes(OLD)
                started = time.monotonic()
                process = subprocess.Popen([sys.executable, str(XPPLOT), "--csv", str(table), "--hepdata", str(record),
                                            str(EXAMPLE_PATH)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                # Most come once the run has set its handlers; the others
                # (SIGTERM, SIGHUP) may come before, even as Python starts,
                # where the SIGINT of a terminal gets Python's own traceback.
                if attempt % 4 != 3 or signum == signal.SIGINT:
                    wait_for_handlers(process.pid)
                time.sleep(rng.uniform(0.0, 0.5))
                process.send_signal(signum)
                _, stderr = process.communicate(timeout=60)
                status = process.returncode
                with self.subTest(attempt=attempt, signal=signum, after=round(time.monotonic() - started, 3)):
                    self.assertNotIn(b"Traceback", stderr)
                    self.assertLessEqual(stderr.count(b"\n"), 1, stderr)
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), ["record.zip", "table.csv"])
                    if status == 0:
                        new = new or (table.read_bytes(), record.read_bytes())
                        self.assertEqual((table.read_bytes(), record.read_bytes()), new)
                        self.assertNotEqual(new[0], OLD)
                    else:
                        self.assertIn(status, (-signum, 128 + signum), stderr)
                        self.assertEqual((table.read_bytes(), record.read_bytes()), (OLD, OLD))


if __name__ == "__main__":
    main_needing("yaml", packages="python3-yaml")

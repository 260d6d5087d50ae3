"""Where and how the command writes: the record as a folder or an archive,
put in place only under a name still free, outputs through symbolic links
and into devices and FIFOs, all or nothing when one output fails.  Needs
matplotlib (most runs draw); without it this exits with status 77, which
ctest shows as a skipped test."""

from __future__ import annotations

import contextlib
import errno
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest
import zipfile
from pathlib import Path
from typing import Callable
from unittest import mock

from support import EXAMPLE_PATH, XPPLOT, main_needing, run_xpplot

OLD = b"from an earlier run\n"


class Outputs(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.figure = self.folder / "fragmentation.svg"
        self.table = self.folder / "table.csv"

    def names(self, folder: Path | None = None) -> list[str]:
        return sorted(p.name for p in (folder or self.folder).iterdir())

    def test_record_as_folder_and_archives(self) -> None:
        run = run_xpplot("-o", self.figure, "--hepdata", self.folder / "record", EXAMPLE_PATH)
        self.assertEqual((run.status, run.stderr), (0, ""))
        files = {p.name: p.read_bytes() for p in (self.folder / "record").iterdir()}
        # The figure drawn is in the record too, as a PNG and its thumbnail.
        self.assertEqual(sorted(files), ["corrected_rates.yaml", "fragmentation.png", "fragmentation_function.yaml",
                                         "submission.yaml", "thumb_fragmentation.png"])
        for name in ("record.zip", "record.tar.gz", "record.tgz"):
            with self.subTest(name):
                out = self.folder / name
                run = run_xpplot("-o", self.figure, "--hepdata", out, EXAMPLE_PATH)
                self.assertEqual((run.status, run.stderr), (0, ""))
                if name.endswith(".zip"):
                    with zipfile.ZipFile(out) as z:
                        packed = {n: z.read(n) for n in z.namelist()}
                else:
                    with tarfile.open(out) as t:
                        packed = {m.name: t.extractfile(m).read() for m in t.getmembers()}  # type: ignore[union-attr]
                self.assertEqual(packed, files)
        self.assertEqual(self.names(), ["fragmentation.svg", "record", "record.tar.gz", "record.tgz", "record.zip"])

    def test_record_never_replaces_what_took_its_name(self) -> None:
        """The name taken after the command found it free, as by another run
        writing the same record: the record is not put in place, the name
        keeps what it holds, and no temporary file is left."""
        from xpplot import outputs
        from xpplot.cli import main

        lexists = os.path.lexists

        def unsupported(source: str, target: str) -> None:
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))

        def state(path: Path) -> tuple[str, object]:
            if path.is_symlink():
                return "link", os.readlink(path)
            return ("folder", sorted(os.listdir(path))) if path.is_dir() else ("file", path.read_bytes())

        takers: dict[str, Callable[[Path], object] | None] = {
            "free": None,
            "a file": lambda p: p.write_bytes(OLD),
            "an empty folder": lambda p: p.mkdir(),
            "a dangling link": lambda p: p.symlink_to("nowhere"),
        }
        # Where renameat2 cannot refuse to replace, a file is linked and a
        # folder made under the name.
        ways = {"renameat2": contextlib.nullcontext(), "link or mkdir": mock.patch.object(outputs, "_rename_noreplace", unsupported)}
        for name in ("record", "record.zip", "record.tgz"):
            for way, patch in ways.items():
                for taken, take in takers.items():
                    with self.subTest(name, way=way, taken=taken):
                        out = self.folder / name
                        if take is not None:
                            take(out)
                            before = state(out)
                        # Every check sees the name free.
                        blind = mock.patch("os.path.lexists", lambda p: os.path.abspath(p) != str(out) and lexists(p))
                        stderr = io.StringIO()
                        with patch, blind, contextlib.redirect_stderr(stderr):
                            status = main(["--hepdata", str(out), str(EXAMPLE_PATH)])
                        self.assertEqual(self.names(), [name])
                        if take is None:
                            self.assertEqual((status, stderr.getvalue()), (0, ""))
                            self.assertEqual(sorted(os.listdir(out)) if name == "record" else out.read_bytes()[:2],
                                             ["corrected_rates.yaml", "fragmentation_function.yaml", "submission.yaml"]
                                             if name == "record" else (b"PK" if name.endswith(".zip") else b"\x1f\x8b"))
                        else:
                            self.assertEqual(status, 1)
                            self.assertEqual(stderr.getvalue(), f"xpplot: error: cannot write {out}: File exists\n")
                            self.assertEqual(state(out), before)
                        if out.is_dir() and not out.is_symlink():
                            for file in out.iterdir():
                                file.unlink()
                            out.rmdir()
                        else:
                            out.unlink()

    def test_of_runs_writing_one_record_one_succeeds(self) -> None:
        for name in ("record", "record.zip"):
            with self.subTest(name):
                out = self.folder / name.replace(".", "_") / name
                out.parent.mkdir()
                runs = [subprocess.Popen([sys.executable, str(XPPLOT), "--hepdata", str(out), str(EXAMPLE_PATH)],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for _ in range(6)]
                done = sorted((run.wait(timeout=120), run.communicate()[1]) for run in runs)
                self.assertEqual([status for status, _ in done], [0, 1, 1, 1, 1, 1])
                self.assertEqual(done[0][1], "")
                for _, stderr in done[1:]:
                    self.assertRegex(stderr, f"^xpplot: error: [^\n]*{re.escape(str(out))}[^\n]* exists[:\n]")
                self.assertEqual(self.names(out.parent), [name])

    def test_a_loop_of_symbolic_links_is_refused(self) -> None:
        a, b = self.folder / "a.png", self.folder / "b.png"
        a.symlink_to("b.png")
        b.symlink_to("a.png")
        for args in (["-o", a], ["-o", self.figure, "--csv", a]):
            with self.subTest(args[-1]):
                run = run_xpplot(*args, EXAMPLE_PATH)
                self.assertEqual((run.status, run.stderr),
                                 (1, f"xpplot: error: cannot write {a}: Too many levels of symbolic links\n"))
                self.assertEqual((os.readlink(a), os.readlink(b)), ("b.png", "a.png"))
                self.assertEqual(self.names(), ["a.png", "b.png"])

    def test_through_symbolic_links_to_their_targets(self) -> None:
        elsewhere = self.folder / "elsewhere"
        elsewhere.mkdir()
        cases = [
            # link, its target, whether the target exists
            ("link.csv", "t.csv", True),
            ("dangling.csv", "new.csv", False),
            ("far.csv", "elsewhere/t.csv", True),
        ]
        for link, target, exists in cases:
            with self.subTest(link):
                if exists:
                    (self.folder / target).write_bytes(OLD)
                (self.folder / link).symlink_to(target)
                run = run_xpplot("-o", self.figure, "--csv", self.folder / link, EXAMPLE_PATH)
                self.assertEqual((run.status, run.stderr), (0, ""))
                self.assertTrue((self.folder / link).is_symlink())
                self.assertTrue((self.folder / target).read_text().startswith("report,bin,"))
        self.assertEqual(self.names(), sorted(["dangling.csv", "elsewhere", "far.csv", "fragmentation.svg", "link.csv",
                                               "new.csv", "t.csv"]))
        self.assertEqual(self.names(elsewhere), ["t.csv"])

    def test_straight_into_devices_and_fifos(self) -> None:
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        received: list[bytes] = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        run = run_xpplot("-o", self.figure, "--csv", fifo, EXAMPLE_PATH)
        reader.join(timeout=60)
        self.assertEqual((run.status, run.stderr), (0, ""))
        self.assertTrue(received[0].startswith(b"report,bin,"))
        self.assertTrue(stat.S_ISFIFO(fifo.stat().st_mode))

        for device in ("/dev/null", "/dev/stdout"):
            with self.subTest(device):
                run = run_xpplot("-o", self.figure, "--csv", device, EXAMPLE_PATH)
                self.assertEqual((run.status, run.stderr), (0, ""))
                self.assertEqual(run.stdout.count("\n"), 7 if device == "/dev/stdout" else 0)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.assertTrue(os.path.islink("/dev/stdout"))
        self.assertEqual(self.names(), ["fifo", "fragmentation.svg"])

    def test_a_failing_output_leaves_every_file_as_it_was(self) -> None:
        cases = [
            # name, arguments after the figure, shell redirection, message
            ("a folder as table", ["--csv", self.folder / "folder.csv"], None, "folder.csv: Is a directory"),
            ("a full device", ["--csv", "/dev/full"], None, "/dev/full: No space left on device"),
            ("record in no folder", ["--csv", self.table, "--hepdata", self.folder / "no" / "record"], None,
             "record: No such file or directory"),
            ("standard output closed", ["--csv", "-", "--hepdata", self.folder / "record.zip"], ">&-",
             "standard output: Bad file descriptor"),
            ("standard output full", ["--csv", "-", "--hepdata", self.folder / "record"], ">/dev/full",
             "standard output: No space left on device"),
            ("standard output a broken pipe", ["--csv", "-"], "| pipe", "standard output: Broken pipe"),
        ]
        (self.folder / "folder.csv").mkdir()
        for name, args, redirect, message in cases:
            with self.subTest(name):
                self.figure.write_bytes(OLD)
                self.table.write_bytes(OLD)
                command = ["-o", self.figure, *args, EXAMPLE_PATH]
                if redirect == "| pipe":
                    status, stderr = self.run_into_closed_pipe(command)
                else:
                    run = run_xpplot(*command, redirect=redirect)
                    status, stderr = run.status, run.stderr
                self.assertEqual(status, 1)
                self.assertRegex(stderr, f"^xpplot: error: cannot write [^\n]*{message}\n$")
                self.assertEqual((self.figure.read_bytes(), self.table.read_bytes()), (OLD, OLD))
                self.assertEqual(self.names(), ["folder.csv", "fragmentation.svg", "table.csv"])

    def test_a_failure_at_any_step_of_putting_in_place_leaves_every_file_as_it_was(self) -> None:
        """Each call that links, renames or replaces fails in turn, or an
        interrupt comes right after it: the run fails with every file as it
        was, or (where another way is taken) succeeds with every output new;
        nothing else is left beside them.  Also where the file system allows
        no hard links, and a file replaced is renamed aside instead."""
        from xpplot import outputs

        def state() -> dict[str, object]:
            return {p.name: sorted(os.listdir(p)) if p.is_dir() else p.read_bytes() for p in self.folder.iterdir()}

        def eio() -> None:
            raise OSError(errno.EIO, os.strerror(errno.EIO))

        def interrupt() -> None:
            raise KeyboardInterrupt

        def no_links(*args: object, **kwargs: object) -> None:
            raise OSError(errno.EPERM, os.strerror(errno.EPERM))

        calls, fail_at = 0, 0
        fault: Callable[[], None] = eio
        fault_first = True

        def failing(real: Callable[..., object]) -> Callable[..., object]:
            def call(*args: object, **kwargs: object) -> object:
                nonlocal calls
                calls += 1
                if calls == fail_at and fault_first:
                    fault()
                result = real(*args, **kwargs)
                if calls == fail_at:
                    fault()
                return result
            return call

        def run(existing: bool, name: str, links: bool) -> tuple[bool, dict[str, object]]:
            """Whether the outputs failed, and the files before."""
            nonlocal calls
            for p in self.folder.iterdir():
                shutil.rmtree(p) if p.is_dir() else p.unlink()
            if existing:
                self.figure.write_bytes(OLD)
                self.table.write_bytes(OLD)
            before = state()
            record = self.folder / name
            runs = [outputs.Output(str(self.figure), b"new figure"), outputs.Output(str(self.table), b"new table"),
                    outputs.Output(str(record), b"new archive" if name.endswith(".zip") else b"", record=True,
                                   files={"submission.yaml": b"new record\n"})]
            calls = 0
            with contextlib.ExitStack() as stack:
                for step in ("link", "rename", "replace"):
                    stack.enter_context(mock.patch(f"os.{step}", failing(getattr(os, step))))
                if not links:
                    stack.enter_context(mock.patch("os.link", no_links))
                stack.enter_context(mock.patch.object(outputs, "_rename_noreplace", failing(outputs._rename_noreplace)))
                try:
                    outputs.write_all(runs)
                except outputs.OutputError as e:
                    self.assertIn("Input/output error", str(e))
                    return True, before
                except KeyboardInterrupt:
                    return True, before
            return False, before

        cases = [
            # links, the fault, whether before the call (else right after it)
            (True, eio, True),
            (False, eio, True),
            (True, interrupt, False),
            (False, interrupt, False),
        ]
        for links, fault, fault_first in cases:
            for existing in (True, False):
                for name in ("record", "record.zip"):
                    fail_at = 0
                    self.assertFalse(run(existing, name, links)[0])
                    total, failures = calls, 0
                    for fail_at in range(1, total + 1):
                        with self.subTest(links=links, fault=fault.__name__, existing=existing, record=name,
                                          fail_at=fail_at):
                            failed, before = run(existing, name, links)
                            if failed:
                                failures += 1
                                after = state()
                                if fault is interrupt:
                                    # Interrupted right after an output was
                                    # put where nothing was, it may stay.
                                    for new in {name, *(() if existing else ("fragmentation.svg", "table.csv"))}:
                                        after.pop(new, None)
                                self.assertEqual(after, before)
                            else:
                                self.assertEqual(sorted(state()), sorted(["fragmentation.svg", "table.csv", name]))
                                self.assertEqual((self.figure.read_bytes(), self.table.read_bytes()),
                                                 (b"new figure", b"new table"))
                    # Every step fails the run but the hard links to the files
                    # replaced, for which a rename stands in.
                    self.assertEqual(failures, total - (2 if existing and links and fault is eio else 0))

    def run_into_closed_pipe(self, args: list[str | os.PathLike[str]]) -> tuple[int, str]:
        """Status and standard error of the command whose standard output is
        a pipe that nobody reads any more."""
        read, write = os.pipe()
        os.close(read)
        try:
            done = subprocess.run([sys.executable, str(XPPLOT), *map(str, args)], stdout=write,
                                  stderr=subprocess.PIPE, text=True, timeout=120)
        finally:
            os.close(write)
        return done.returncode, done.stderr


if __name__ == "__main__":
    main_needing("matplotlib", packages="python3-matplotlib")

"""Where and how the command writes: the record as a folder or an archive,
replaced by a rerun (a folder only where it holds a record alone), outputs
through symbolic links and into devices and FIFOs, all or nothing when one
output fails.  Needs
matplotlib (most runs draw); without it this exits with status 77, which
ctest shows as a skipped test."""

from __future__ import annotations

import contextlib
import errno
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

from support import EXAMPLE_PATH, XPPLOT, main_needing, run_main, run_xpplot

OLD = b"from an earlier run\n"


def outputs_record_folder(path: Path) -> bool:
    from xpplot.outputs import record_folder

    return record_folder(str(path))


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

    def test_a_rerun_replaces_the_record(self) -> None:
        """An archive is replaced as -o replaces a figure; a folder that
        holds a record of xpplot's alone is replaced by an exchange of names,
        the old record removed.  Also where renameat2 cannot exchange."""
        from xpplot import outputs

        def unsupported(a: str, b: str) -> None:
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))

        ways = {"renameat2": contextlib.nullcontext(), "rename": mock.patch.object(outputs, "_exchange", unsupported)}
        for name in ("record", "record.zip", "record.tgz"):
            for way, patch in ways.items():
                with self.subTest(name, way=way), patch:
                    out = self.folder / name
                    for label in ("first", "second"):
                        run = run_main("--hepdata", out, "--label", label, EXAMPLE_PATH)
                        self.assertEqual((run.status, run.stderr), (0, ""))
                        if name == "record":
                            text = (out / "submission.yaml").read_text()
                        else:
                            with (zipfile.ZipFile(out) if name.endswith(".zip") else tarfile.open(out)) as packed:
                                text = (packed.read("submission.yaml") if name.endswith(".zip") else
                                        packed.extractfile("submission.yaml").read()).decode()  # type: ignore[union-attr]
                        self.assertIn(f"'{label}'", text)
                        self.assertEqual(self.names(), [name])
                    shutil.rmtree(out) if out.is_dir() else out.unlink()

    def test_record_never_replaces_what_took_its_name(self) -> None:
        """The name of a new record folder taken after the command found it
        free, as by another hand: the record is not put in place, the name
        keeps what it holds, and no temporary file is left."""
        from xpplot import outputs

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
        # Where renameat2 cannot refuse to replace, a folder is made under the name.
        ways = {"renameat2": contextlib.nullcontext(), "mkdir": mock.patch.object(outputs, "_rename_noreplace", unsupported)}
        name = "record"
        for way, patch in ways.items():
            for taken, take in takers.items():
                with self.subTest(way=way, taken=taken):
                    out = self.folder / name
                    if take is not None:
                        take(out)
                        before = state(out)
                    # Every check sees the name free.
                    blind = mock.patch("os.path.lexists", lambda p: os.path.abspath(p) != str(out) and lexists(p))
                    with patch, blind:
                        run = run_main("--hepdata", str(out), str(EXAMPLE_PATH))
                    self.assertEqual(self.names(), [name])
                    if take is None:
                        self.assertEqual((run.status, run.stderr), (0, ""))
                        self.assertEqual(sorted(os.listdir(out)),
                                         ["corrected_rates.yaml", "fragmentation_function.yaml", "submission.yaml"])
                    else:
                        self.assertEqual(run.status, 1)
                        self.assertRegex(run.stderr, f"^xpplot: error: cannot write {re.escape(str(out))}:"
                                                     " (File exists|it exists and is no record of xpplot's)\n$")
                        self.assertEqual(state(out), before)
                    if out.is_dir() and not out.is_symlink():
                        shutil.rmtree(out)
                    else:
                        out.unlink()

    def test_of_runs_writing_one_record_each_finds_a_whole_one(self) -> None:
        """Six runs at once: an archive is replaced by each in turn and is
        whole, one of them; a folder is put in place by one, and replaced
        or refused as taken by the others; nothing hidden is left."""
        for name in ("record", "record.zip"):
            with self.subTest(name):
                out = self.folder / name.replace(".", "_") / name
                out.parent.mkdir()
                runs = [subprocess.Popen([sys.executable, str(XPPLOT), "--hepdata", str(out), "--label", f"run {i}",
                                          str(EXAMPLE_PATH)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                         text=True) for i in range(6)]
                done = [(run.wait(timeout=120), run.communicate()[1]) for run in runs]
                for status, stderr in done:
                    if status:
                        self.assertEqual(status, 1, stderr)
                        self.assertRegex(stderr, f"^xpplot: error: [^\n]*{re.escape(str(out))}[^\n]*exists[^\n]*\n$")
                    else:
                        self.assertEqual(stderr, "")
                self.assertIn(0, [status for status, _ in done])
                if name.endswith(".zip"):
                    self.assertEqual([status for status, _ in done], [0] * 6)
                    with zipfile.ZipFile(out) as z:
                        self.assertIsNone(z.testzip())
                        text = z.read("submission.yaml").decode()
                else:
                    self.assertTrue(outputs_record_folder(out))
                    text = (out / "submission.yaml").read_text()
                self.assertRegex(text, "'run [0-5]'")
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

"""xpplot as a Python package: pip installs it offline into a new venv, with
the setuptools and pip of this interpreter's system site (Debian's
python3-setuptools and python3-pip); the installed command and the package
work without the source tree and know the project version."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

from support import EXAMPLE_PATH, PACKAGE_ROOT

PROJECT_ROOT = PACKAGE_ROOT.parent
EXPECTED_VERSION = os.environ.get("XPPLOT_EXPECTED_VERSION")


def clean_environment() -> dict[str, str]:
    """This environment without what would let the source tree, the user's
    site or a pip configuration stand in for the installed package."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env.update(PYTHONNOUSERSITE="1", PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_NO_INPUT="1")
    return env


def run(*command: str | os.PathLike[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([str(c) for c in command], cwd=cwd, env=clean_environment(), capture_output=True,
                          text=True, timeout=300)


class PipInstall(unittest.TestCase):
    """One install, from a copy of the source tree that is removed before
    the checks (pip builds in the folder it is given)."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.folder_handle = tempfile.TemporaryDirectory()
        cls.folder = Path(cls.folder_handle.name)
        source = cls.folder / "source"
        (source / "xpplot").mkdir(parents=True)
        shutil.copy2(PROJECT_ROOT / "CMakeLists.txt", source)
        shutil.copy2(PACKAGE_ROOT / "pyproject.toml", source / "xpplot")
        shutil.copytree(PACKAGE_ROOT / "xpplot", source / "xpplot" / "xpplot",
                        ignore=shutil.ignore_patterns("__pycache__", "_version.py"))
        cls.venv = cls.folder / "venv"
        made = run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", cls.venv, cwd=cls.folder)
        if made.returncode != 0:
            raise AssertionError(f"python -m venv failed:\n{made.stderr}")
        cls.python = cls.venv / "bin" / "python"
        installed = run(cls.python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-cache-dir",
                        source / "xpplot", cwd=cls.folder)
        if installed.returncode != 0:
            raise AssertionError(f"pip install failed:\n{installed.stdout}{installed.stderr}")
        shutil.rmtree(source)
        cls.elsewhere = cls.folder / "elsewhere"
        cls.elsewhere.mkdir()

    @classmethod
    def tearDownClass(cls) -> None:
        cls.folder_handle.cleanup()

    def test_command_reports_the_project_version(self) -> None:
        self.assertIsNotNone(EXPECTED_VERSION, "XPPLOT_EXPECTED_VERSION is not set")
        done = run(self.venv / "bin" / "xpplot", "--version", cwd=self.elsewhere)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, f"xpplot {EXPECTED_VERSION}\n", ""))

    def test_command_exit_status_is_main_s(self) -> None:
        notes = self.elsewhere / "notes.txt"
        notes.write_text("some notes\n")
        done = run(self.venv / "bin" / "xpplot", "--csv", "-", notes, cwd=self.elsewhere)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("notes.txt:1: not an xprates report", done.stderr)
        self.assertEqual(done.stdout, "")

    def test_notebook_reads_a_report_without_matplotlib(self) -> None:
        script = textwrap.dedent(f"""\
            import sys
            import xpplot
            report = xpplot.read_report({str(EXAMPLE_PATH)!r})
            print(xpplot.__file__.startswith({str(self.venv)!r}))
            print(xpplot.__version__)
            print([b.number for b in report.bins], report.bins[0]["frag"].text)
            print(issubclass(xpplot.ReportError, Exception), isinstance(report, xpplot.Report))
            print(sorted(m for m in ("matplotlib", "yaml") if m in sys.modules))
            try:
                xpplot.read_report({str(self.elsewhere / "missing.txt")!r})
            except xpplot.ReportError as e:
                print("ReportError")
            """)
        done = run(self.python, "-c", script, cwd=self.elsewhere)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "True", str(EXPECTED_VERSION), "[4, 5, 6, 7, 8, 9] 6.358", "True True", "[]", "ReportError"])


if __name__ == "__main__":
    # Looked for, not imported: importing setuptools here would only warn.
    from importlib.util import find_spec

    for name in ("venv", "setuptools", "pip"):
        if find_spec(name) is None:
            print(f"SKIP: {sys.executable} has no {name}; install it with:"
                  " apt-get install python3-venv python3-setuptools python3-pip")
            sys.exit(77)
    unittest.main()

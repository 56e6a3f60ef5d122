"""Builds the Debian packages twice from this tree with scripts/build-package, each time in a
fresh build folder of its own outside the tree, and checks that both builds give the same
bytes; then checks the first build's packages with lintian and the package test. Slow (two
whole builds), so `make package-reproducible` runs it, not ctest."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from layout import ar_members, tar_entries  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_TIMEOUT = 3600


def last_commit_time():
    """The time of the tree's last commit, or None outside git."""
    r = subprocess.run(["git", "-C", str(SOURCE_DIR), "log", "-1", "--format=%ct"],
                       capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else None


def differences(a: Path, b: Path) -> list:
    """Where two packages of the same name differ: ar members, then the files inside the
    archives (name, time, owner, mode, content)."""
    found = []
    members_a, members_b = ar_members(a), ar_members(b)
    if [m[:2] for m in members_a] != [m[:2] for m in members_b]:
        found.append(f"ar members {[m[:2] for m in members_a]} != {[m[:2] for m in members_b]}")
    for (name, _, one), (_, _, two) in zip(members_a, members_b):
        if one == two:
            continue
        found.append(f"member {name}")
        if not name.endswith(".tar.gz"):
            continue

        def entries(content):
            return {e.name: (e.mtime, e.uid, e.gid, e.mode, e.type, digest)
                    for e, digest in tar_entries(content, with_digests=True)}

        ea, eb = entries(one), entries(two)
        for entry in sorted(set(ea) | set(eb)):
            if ea.get(entry) != eb.get(entry):
                found.append(f"  {name}: {entry}: {ea.get(entry)} != {eb.get(entry)}")
    return found


class ReproduciblePackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="quorvane-reproducible-")
        cls.work = Path(cls._tmp.name)
        # One time for both builds, even should a commit land between them.
        cls.env = dict(os.environ)
        epoch = os.environ.get("SOURCE_DATE_EPOCH") or last_commit_time()
        if epoch:
            cls.env["SOURCE_DATE_EPOCH"] = epoch
        cls.builds = []
        for name in ("one", "two"):
            folder = cls.work / name
            r = subprocess.run([str(SOURCE_DIR / "scripts/build-package"), str(folder)],
                               env=cls.env, capture_output=True, text=True,
                               timeout=BUILD_TIMEOUT)
            if r.returncode != 0:
                cls._tmp.cleanup()
                raise AssertionError(f"build {name} failed:\n{r.stdout[-4000:]}{r.stderr}")
            cls.builds.append(folder)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_two_builds_give_the_same_packages(self):
        one, two = ([p.name for p in sorted(b.glob("*.deb"))] for b in self.builds)
        self.assertEqual(one, two)
        self.assertEqual(len(one), 2, one)
        for name in one:
            with self.subTest(package=name):
                a, b = self.builds[0] / name, self.builds[1] / name
                self.assertEqual(differences(a, b), [])
                self.assertEqual(a.read_bytes(), b.read_bytes())

    def test_packages_pass_lintian_and_the_package_test(self):
        debs = [str(p) for p in sorted(self.builds[0].glob("*.deb"))]
        r = subprocess.run(["lintian", "-I", "--fail-on", "error,warning", *debs],
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = subprocess.run([sys.executable, str(SOURCE_DIR / "tests/install/package_test.py")],
                           env=dict(self.env, QUORVANE_PACKAGE_DIR=str(self.builds[0])),
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

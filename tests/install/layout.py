"""What each Debian package installs under /usr, worked out from the source tree's icon folder,
and how to read a package's archives: one definition for the installation, package and
reproducibility tests."""

import hashlib
import io
import struct
import tarfile
from pathlib import Path

CLI_PACKAGE = "quorvane-cli"
WINDOW_PACKAGE = "quorvane"


def png_size(path: Path):
    """Width and height from a PNG header, or None for another kind of file."""
    header = path.read_bytes()[:24]
    if len(header) < 24 or header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def package_files(icon_dir: Path, has_window: bool = True) -> dict:
    """Package name -> the set of its files, as paths below the root ("usr/bin/...")."""
    def docs(package):
        return {f"usr/share/doc/{package}/copyright", f"usr/share/doc/{package}/changelog.gz"}

    files = {CLI_PACKAGE: {"usr/bin/quorvane-cli", "usr/share/man/man1/quorvane-cli.1.gz"}
             | docs(CLI_PACKAGE)}
    if not has_window:
        return files
    window = {"usr/bin/quorvane", "usr/share/man/man1/quorvane.1.gz",
              "usr/share/applications/quorvane.desktop"} | docs(WINDOW_PACKAGE)
    if (icon_dir / "quorvane.ico").exists():
        window.add("usr/share/quorvane/icon/quorvane.ico")
    if (icon_dir / "quorvane.svg").exists():
        window.add("usr/share/icons/hicolor/scalable/apps/quorvane.svg")
    # Each square PNG size of the icon folder once, in the theme folder of that size.
    sizes = {s[0] for s in map(png_size, icon_dir.glob("*.png")) if s and s[0] == s[1]}
    window |= {f"usr/share/icons/hicolor/{n}x{n}/apps/quorvane.png" for n in sizes}
    files[WINDOW_PACKAGE] = window
    return files


def ar_members(deb: Path):
    """(name, time, content) of each member of an ar archive, in order."""
    data = deb.read_bytes()
    if data[:8] != b"!<arch>\n":
        raise AssertionError(f"{deb.name} is not an ar archive")
    members, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16].decode("ascii").strip().rstrip("/")
        size = int(header[48:58])
        members.append((name, int(header[16:28]), data[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return members


def tar_entries(member: bytes, with_digests: bool = False):
    """The entries of a tar archive member; with_digests, each as (entry, SHA-256 of its
    content, "" for what is not a file)."""
    with tarfile.open(fileobj=io.BytesIO(member)) as tar:
        entries = tar.getmembers()
        if not with_digests:
            return entries
        return [(e, hashlib.sha256(tar.extractfile(e).read()).hexdigest() if e.isfile() else "")
                for e in entries]

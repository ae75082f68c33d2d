#!/usr/bin/python3
"""The Debian package as a user gets it: lintian finds no error in it, apt-get installs it with
its dependencies, the installed programs work from /usr/bin, the thumbnailer entry and the relief
MIME type are in place (the MIME database refreshed by shared-mime-info's trigger), and apt-get
remove takes all of it away again.

Dolphin's thumbnail plugin comes apart, in ombrix-kde: Ombrix itself needs no KDE library.

Usage (as root, on a machine where ombrix is not installed): debian_package_test.py DEB KDE_DEB
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGE = "ombrix"
INSTALLED = [
    "/usr/bin/ombrix",
    "/usr/bin/ombrix-convert",
    "/usr/bin/ombrix-catalogue",
    "/usr/bin/ombrix-thumbnailer",
    "/usr/share/applications/ombrix.desktop",
    "/usr/share/kio/servicemenus/ombrix.desktop",
    "/usr/share/file-manager/actions/ombrix.desktop",
    "/usr/share/nemo/actions/ombrix.nemo_action",
    "/usr/share/icons/hicolor/48x48/apps/ombrix.png",
    "/usr/share/icons/hicolor/256x256/apps/ombrix.png",
    "/usr/share/mime/packages/ombrix-relief.xml",
    "/usr/share/thumbnailers/ombrix.thumbnailer",
    "/usr/share/doc/ombrix/copyright",
    "/usr/share/man/man1/ombrix-convert.1.gz",
    "/usr/share/man/man1/ombrix-catalogue.1.gz",
    "/usr/share/man/man1/ombrix-thumbnailer.1.gz",
    "/usr/share/man/man1/ombrix.1.gz",
]
# Written by update-mime-database, which shared-mime-info's trigger runs: not in the package.
MIME_TYPE_FILE = "/usr/share/mime/application/x-carvex-relief.xml"
KDE_PACKAGE = "ombrix-kde"
KDE_PLUGIN = "/usr/lib/x86_64-linux-gnu/qt5/plugins/kf5/thumbcreator/ombrixthumbnail.so"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]

deb = None
kde_deb = None


def installed(package=PACKAGE):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            capture_output=True, text=True).stdout
    return status == "install ok installed"


def command(*words):
    result = subprocess.run(words, capture_output=True, text=True,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return result.returncode, result.stdout + result.stderr


def default_programs():
    """The desktop entry GLib opens folders and reliefs with, asked afresh in a process of its own
    (GLib reads the installed entries once per process)."""
    script = ("from gi.repository import Gio\n"
              "for kind in ('inode/directory', 'application/x-carvex-relief'):\n"
              "    program = Gio.AppInfo.get_default_for_type(kind, False)\n"
              "    print(program.get_id() if program else '-')\n")
    # An empty home of its own: the choices root made as a user are not the package's doing.
    with tempfile.TemporaryDirectory(prefix="ombrix-home-") as home:
        result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True,
                                text=True, env=dict(os.environ, XDG_DATA_HOME=home,
                                                    XDG_CONFIG_HOME=home))
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    folders, reliefs = result.stdout.split()
    return {"inode/directory": folders, "application/x-carvex-relief": reliefs}


def bright_block():
    """A preview whose brightest grey is 240 and holds no 255: the bitmap keeps it byte for byte."""
    return bytes((row * 2 + column) % 241 for row in range(120) for column in range(120))


class DebianPackageTest(unittest.TestCase):
    def test_lintian_finds_no_error(self):
        status, output = command("lintian", "--fail-on", "error", deb)
        errors = [line for line in output.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], output)
        self.assertEqual(status, 0, output)

    def test_kde_plugin_comes_apart(self):
        status, output = command("lintian", "--fail-on", "error", kde_deb)
        self.assertEqual(status, 0, output)
        status, depends = command("dpkg-deb", "--field", deb, "Depends")
        self.assertEqual(status, 0, depends)
        self.assertNotRegex(depends, r"(?i)kf5|qt5|kio", "Ombrix itself pulls in KDE")
        status, kde_depends = command("dpkg-deb", "--field", kde_deb, "Depends")
        self.assertIn("ombrix (= ", kde_depends)
        self.assertIn("libkf5kiogui5", kde_depends)
        status, files = command("dpkg-deb", "--contents", kde_deb)
        self.assertIn("." + KDE_PLUGIN, files)

    def test_install_use_and_remove(self):
        self.assertFalse(installed(), "ombrix is installed already: remove it before this test")
        folder = tempfile.mkdtemp(prefix="ombrix-deb-")
        before = default_programs()
        self.assertNotEqual(before["inode/directory"], "ombrix.desktop")
        try:
            status, output = command(*APT, "install", deb)
            self.assertEqual(status, 0, output)
            self.assertTrue(installed())
            # Ombrix opens reliefs and takes no other type over: folders open as before.
            self.assertEqual(default_programs(),
                             {"inode/directory": before["inode/directory"],
                              "application/x-carvex-relief": "ombrix.desktop"})
            for path in INSTALLED:
                self.assertTrue(os.path.isfile(path), path)
            for program in INSTALLED[:3]:
                self.assertTrue(os.access(program, os.X_OK), program)
            self.assertTrue(os.path.isfile(MIME_TYPE_FILE), "the MIME database was not refreshed")

            with open("/usr/share/thumbnailers/ombrix.thumbnailer") as entry:
                lines = entry.read().splitlines()
            self.assertIn("TryExec=/usr/bin/ombrix-thumbnailer", lines)
            self.assertIn("Exec=/usr/bin/ombrix-thumbnailer -s %s %i %o", lines)
            self.assertIn("MimeType=application/x-carvex-relief;", lines)

            # The installed programs, from /usr/bin.
            relief = os.path.join(folder, "part.rlf")
            with open(relief, "wb") as file:
                file.write(bytes(1000) + bright_block() + b"tail")
            status, output = command("/usr/bin/ombrix-convert", relief)
            self.assertEqual(status, 0, output)
            with open(os.path.join(folder, "part.bmp"), "rb") as file:
                bitmap = file.read()
            self.assertEqual(len(bitmap), 15478)
            self.assertEqual(bitmap[:2], b"BM")
            self.assertEqual(bitmap[1078:], bright_block())
            status, output = command("/usr/bin/ombrix-thumbnailer", "-s", "64", relief,
                                     os.path.join(folder, "part.png"))
            self.assertEqual(status, 0, output)
            with open(os.path.join(folder, "part.png"), "rb") as file:
                self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
            status, output = command("/usr/bin/ombrix-convert", "--version")
            self.assertEqual((status, output.split()[0]), (0, "ombrix-convert"), output)

            # Dolphin's plugin beside it, and --check finds nothing that stops a thumbnail for a
            # user who has set nothing.
            status, output = command(*APT, "install", kde_deb)
            self.assertEqual(status, 0, output)
            self.assertTrue(os.path.isfile(KDE_PLUGIN))
            with tempfile.TemporaryDirectory(prefix="ombrix-home-") as home:
                status, output = command("env", "-u", "XDG_DATA_DIRS", "-u", "XDG_CONFIG_HOME",
                                         "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME",
                                         f"HOME={home}", "/usr/bin/ombrix-thumbnailer",
                                         "--check", relief)
            self.assertEqual(status, 0, output)
            self.assertIn("application/x-carvex-relief", output)
            self.assertIn("/usr/share/thumbnailers/ombrix.thumbnailer", output)
            status, output = command(*APT, "remove", KDE_PACKAGE)
            self.assertEqual(status, 0, output)
            self.assertFalse(os.path.exists(KDE_PLUGIN))

            # The manual pages, made from the programs' own --help: every option is there.
            for page, options in (("ombrix-convert", ["--keep-going", "--jobs", "--help"]),
                                  ("ombrix-thumbnailer", ["--size", "--help"]),
                                  ("ombrix", ["--help", "--version"])):
                status, output = command("env", "LC_ALL=C", "MANWIDTH=200", "man", "-l",
                                         f"/usr/share/man/man1/{page}.1.gz")
                self.assertEqual(status, 0, output)
                for option in options:
                    self.assertIn(option, output, page)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            # apt-get knows a package installed from a file only while it is installed.
            status, output = command(*APT, "remove",
                                     *[name for name in (KDE_PACKAGE, PACKAGE) if installed(name)])
        self.assertEqual(status, 0, output)
        self.assertFalse(installed())
        for path in INSTALLED + [MIME_TYPE_FILE]:
            self.assertFalse(os.path.exists(path), path)
        self.assertEqual(default_programs(), before)


def main():
    global deb, kde_deb
    if len(sys.argv) != 3:
        sys.exit("Usage: debian_package_test.py DEB KDE_DEB")
    if os.getuid() != 0:
        sys.exit("debian_package_test.py installs the package: run it as root")
    # apt-get takes a local file only by a path with a slash.
    deb, kde_deb = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

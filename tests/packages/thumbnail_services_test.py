#!/usr/bin/python3
"""Relief thumbnails drawn by the desktop's own thumbnail services, as their users have them:
GNOME's thumbnail factory (what Nautilus uses, with its bubblewrap sandbox) and tumbler (what
Thunar uses). The build is installed into a fresh prefix under /usr/local, which GNOME's sandbox
can see, and removed afterwards; every cache lives in a scratch HOME.

Usage (as root): thumbnail_services_test.py BUILD_DIR
"""

import glob
import hashlib
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

TUMBLER_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
TUMBLER_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
RELIEF_TYPE = "application/x-carvex-relief"
SIDE = 120


def block(pixel):
    """A 14400-byte preview block, pixel(row, column) in stored order."""
    return bytes(pixel(row, column) for row in range(SIDE) for column in range(SIDE))


def relief(preview, head=0):
    """A relief file's bytes: filler, the preview, then its four tail bytes."""
    return bytes(i % 251 for i in range(head)) + preview + b"\x01\x02\x03\x04"


# Each picture differs top to bottom and left to right, so a turned or mirrored one cannot pass.
RELIEFS = {
    "bright.rlf": relief(block(lambda r, c: 255 if (r, c) == (0, 5) else (r * 2 + c // 8) % 256)),
    "dim.rlf": relief(block(lambda r, c: (r + c // 8) % 100), head=333),
    "black and white.rlf": relief(block(lambda r, c: 255 if (r // 10 + c // 30) % 2 else 0)),
    "large.rlf": relief(block(lambda r, c: (r * c) % 240), head=3 << 20),
    "Teil #2 \u00e4.rlf": relief(block(lambda r, c: (c * 2 + r // 4) % 256)),
}
BROKEN = "broken.rlf"  # 100 bytes: far too short to hold a preview


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")


class Scratch:
    """The installed prefix, the reliefs and their bitmaps, made once for every test."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ombrix-services-")
        os.chmod(self.folder, 0o755)
        # Under /usr/local: GNOME's sandbox shows /usr and nothing of /tmp or a home folder.
        self.prefix = tempfile.mkdtemp(prefix="ombrix-test-", dir="/usr/local")
        os.chmod(self.prefix, 0o755)

    def fill(self, build_dir):
        run("cmake", "--install", build_dir, "--prefix", self.prefix)
        run("update-mime-database", os.path.join(self.prefix, "share", "mime"))

        self.reliefs = os.path.join(self.folder, "reliefs")
        bitmaps = os.path.join(self.folder, "bitmaps")
        os.mkdir(self.reliefs)
        os.mkdir(bitmaps)
        for name, content in RELIEFS.items():
            for folder in (self.reliefs, bitmaps):
                with open(os.path.join(folder, name), "wb") as file:
                    file.write(content)
        with open(os.path.join(self.reliefs, BROKEN), "wb") as file:
            file.write(bytes(100))
        # The bitmaps as Ombrix writes them: what the thumbnails must show, as a viewer shows them.
        run(os.path.join(self.prefix, "bin", "ombrix-convert"),
            *[os.path.join(bitmaps, name) for name in RELIEFS])
        self.bitmaps = {name: os.path.join(bitmaps, name[:-3] + "bmp") for name in RELIEFS}

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def home(self, name):
        """The environment of a user whose home, caches and temporary files are all scratch."""
        home = os.path.join(self.folder, name)
        paths = {"HOME": home, "XDG_CACHE_HOME": home + "/.cache",
                 "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
                 "XDG_RUNTIME_DIR": home + "/run", "TMPDIR": home + "/tmp"}
        for path in paths.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "GIO_", "GTK_"))}
        env.update(paths)
        env["XDG_DATA_DIRS"] = os.path.join(self.prefix, "share") + ":/usr/share"
        env["GSETTINGS_BACKEND"] = "memory"
        return env

    def cached(self, env, name):
        """Where the thumbnail of relief `name` is cached in size `normal`, and its URI."""
        uri = file_uri(os.path.join(self.reliefs, name))
        digest = hashlib.md5(uri.encode()).hexdigest()
        return os.path.join(env["XDG_CACHE_HOME"], "thumbnails", "normal", digest + ".png"), uri


def file_uri(path):
    from gi.repository import Gio
    return Gio.File.new_for_path(path).get_uri()


def shown_pixels(path):
    """A picture's size and RGB pixels, top row first, as GdkPixbuf (a viewer's decoder) shows it."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    picture = GdkPixbuf.Pixbuf.new_from_file(path)
    data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    rows = [bytes(value for column in range(picture.get_width())
                  for value in data[row * stride + column * channels:][:3])
            for row in range(picture.get_height())]
    return picture.get_width(), picture.get_height(), rows


def folder_listing(path):
    return sorted(os.path.relpath(os.path.join(root, name), path)
                  for root, folders, files in os.walk(path) for name in folders + files)


scratch = None


class ServiceTest(unittest.TestCase):
    def assert_shows_bitmap(self, png, name):
        width, height, rows = shown_pixels(png)
        self.assertEqual((width, height), (SIDE, SIDE), name)
        self.assertEqual(rows, shown_pixels(scratch.bitmaps[name])[2], name)

    def assert_cached(self, env, name, mtime=None):
        path, uri = scratch.cached(env, name)
        self.assertTrue(os.path.exists(path), f"{name}: no thumbnail at {path}")
        self.assert_shows_bitmap(path, name)
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        picture = GdkPixbuf.Pixbuf.new_from_file(path)
        self.assertEqual(picture.get_option("tEXt::Thumb::URI"), uri)
        if mtime is not None:
            self.assertEqual(picture.get_option("tEXt::Thumb::MTime"), str(mtime))

    def assert_nothing_behind(self, env):
        path, _ = scratch.cached(env, BROKEN)
        self.assertFalse(os.path.exists(path), "a thumbnail of the broken relief was cached")
        self.assertEqual(os.listdir(env["TMPDIR"]), [], "temporary files were left")
        self.assertEqual(folder_listing(scratch.reliefs), sorted([*RELIEFS, BROKEN]))


class GnomeThumbnailFactoryTest(ServiceTest):
    """Nautilus' way: GnomeDesktop.DesktopThumbnailFactory in the calling process, the
    thumbnailer itself run inside bubblewrap."""

    def setUp(self):
        # The factory's sandbox; when this machine cannot make one, it says so instead of passing.
        probe = subprocess.run(
            ["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
             "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin", "--proc", "/proc",
             "--dev", "/dev", "--unshare-all", "--die-with-parent", "true"],
            capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("bubblewrap cannot make a sandbox here, so GNOME's factory cannot run "
                          "thumbnailers: " + probe.stderr.strip())

    def test_reliefs_get_the_bitmaps_picture_and_a_broken_one_nothing(self):
        # The factory reads its environment (cache, MIME database, thumbnailer entries) once,
        # so it runs in a process of its own with the scratch user's.
        env = scratch.home("gnome")
        result = subprocess.run([sys.executable, __file__, "--gnome", scratch.reliefs],
                                env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        outcomes = json.loads(result.stdout)
        for name in RELIEFS:
            with self.subTest(name):
                outcome = outcomes[name]
                self.assertEqual(outcome["type"], RELIEF_TYPE)
                self.assertTrue(outcome["can"])
                self.assertIsNone(outcome["error"])
                self.assert_cached(env, name, outcome["mtime"])
        broken = outcomes[BROKEN]
        self.assertTrue(broken["can"])
        self.assertIsNotNone(broken["error"], "the broken relief gave a thumbnail")
        self.assert_nothing_behind(env)


class TumblerTest(ServiceTest):
    """Thunar's way: tumblerd on a private session bus, asked over D-Bus."""

    def test_reliefs_get_the_bitmaps_picture_and_a_broken_one_an_error(self):
        env = scratch.home("tumbler")
        result = subprocess.run(
            ["dbus-run-session", "--", sys.executable, __file__, "--tumbler", scratch.reliefs],
            env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        outcomes = json.loads(result.stdout)
        for name in RELIEFS:
            with self.subTest(name):
                self.assertEqual(outcomes[name], ["Ready"])
                self.assert_cached(env, name)
        self.assertEqual(outcomes[BROKEN][0], "Error")
        self.assert_nothing_behind(env)


def names_in(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".rlf"))


def gnome_thumbnails(folder):
    """Runs in the scratch user's environment: each relief through the factory, as Nautilus
    does it; prints what happened as JSON."""
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import Gio, GLib, GnomeDesktop
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    outcomes = {}
    for name in names_in(folder):
        file = Gio.File.new_for_path(os.path.join(folder, name))
        info = file.query_info("standard::content-type,time::modified", 0, None)
        content_type = info.get_content_type()
        mtime = info.get_attribute_uint64("time::modified")
        uri = file.get_uri()
        outcome = {"type": content_type, "mtime": mtime, "error": None,
                   "can": factory.can_thumbnail(uri, content_type, mtime)}
        try:
            picture = factory.generate_thumbnail(uri, content_type)
            if picture is None:
                outcome["error"] = "no picture"
            else:
                factory.save_thumbnail(picture, uri, mtime)
        except GLib.Error as error:
            outcome["error"] = error.message
        outcomes[name] = outcome
    print(json.dumps(outcomes))


def tumbler_thumbnails(folder):
    """Runs on a private session bus: starts tumblerd, queues every relief, prints each one's
    Ready or Error as JSON."""
    from gi.repository import Gio, GLib
    daemons = glob.glob("/usr/lib/*/tumbler-1/tumblerd")
    if not daemons:
        sys.exit("tumblerd is not installed (Debian package tumbler)")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    daemon = subprocess.Popen([daemons[0]], stderr=subprocess.DEVNULL)
    try:
        loop = GLib.MainLoop()
        owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", (TUMBLER_NAME,)),
                              GLib.VariantType("(b)"), 0, -1, None)
        for _ in range(200):
            if owner.unpack()[0]:
                break
            GLib.usleep(100000)
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", (TUMBLER_NAME,)), GLib.VariantType("(b)"),
                                  0, -1, None)
        else:
            sys.exit("tumblerd did not take its bus name within 20 s")

        names = names_in(folder)
        files = [Gio.File.new_for_path(os.path.join(folder, name)) for name in names]
        uris = [file.get_uri() for file in files]
        types = [file.query_info("standard::content-type", 0, None).get_content_type()
                 for file in files]
        outcomes, handle = {}, [None]

        def on_signal(connection, sender, path, interface, signal, parameters, data):
            values = parameters.unpack()
            if signal == "Ready":
                for uri in values[1]:
                    outcomes[uri] = ["Ready"]
            elif signal == "Error":
                for uri in values[1]:
                    outcomes[uri] = ["Error", values[2], values[3]]
            elif signal == "Finished" and values[0] == handle[0]:
                loop.quit()

        bus.signal_subscribe(None, TUMBLER_NAME, None, TUMBLER_PATH, None, 0, on_signal, None)
        handle[0] = bus.call_sync(
            TUMBLER_NAME, TUMBLER_PATH, TUMBLER_NAME, "Queue",
            GLib.Variant("(asasssu)", (uris, types, "normal", "default", 0)),
            GLib.VariantType("(u)"), 0, -1, None).unpack()[0]
        GLib.timeout_add_seconds(120, loop.quit)
        loop.run()
        print(json.dumps({name: outcomes.get(uri, ["no answer"]) for name, uri in zip(names, uris)}))
    finally:
        daemon.terminate()
        daemon.wait()


def main():
    global scratch
    if len(sys.argv) == 3 and sys.argv[1] == "--gnome":
        return gnome_thumbnails(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "--tumbler":
        return tumbler_thumbnails(sys.argv[2])
    if len(sys.argv) != 2:
        sys.exit("Usage: thumbnail_services_test.py BUILD_DIR")
    if os.getuid() != 0:
        sys.exit("thumbnail_services_test.py installs under /usr/local: run it as root")
    # The real user's thumbnails are never touched.
    user_cache = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".cache", "thumbnails")
    user_before = folder_listing(user_cache) if os.path.isdir(user_cache) else None
    scratch = Scratch()
    try:
        scratch.fill(os.path.abspath(sys.argv[1]))
        # Every warning shown once, except the import machinery's notes about gi's modules.
        warnings.simplefilter("default")
        warnings.filterwarnings("ignore", category=ImportWarning)
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False, warnings=False).result
    finally:
        scratch.remove()
    user_after = folder_listing(user_cache) if os.path.isdir(user_cache) else None
    if user_after != user_before:
        sys.exit("the user's own thumbnail cache changed")
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

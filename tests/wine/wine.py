"""One Xvfb and one Wine prefix for the Windows end-to-end tests.

DISPLAY is exported before anything of Wine runs (wineboot included):
without a display, GUI programs hang instead of failing. HOME and
WINEPREFIX point into a temporary directory, so Wine writes nothing into
the real home directory. Every Wine run has a time limit, and standard
input is a file: piped input does not reach Windows programs under Wine.
"""

import os
import shutil
import subprocess
import tempfile
import time


CC = "i686-w64-mingw32-gcc"


def cross_compile(args, out):
    """Compiles and links with the cross compiler (warnings on, -O2): args
    are the further options and inputs, out the file made."""
    subprocess.run([CC, "-Wall", "-Wextra", "-O2"] + list(args)
                   + ["-o", out], check=True)


def win_path(path):
    """The Windows form (drive Z:) of an absolute Unix path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, keep=False, arch="win32"):
        """arch "win64" makes a 64-bit prefix, where the 32-bit programs
        run as on 64-bit Windows (WoW64; needs Wine's 64-bit half)."""
        self.keep = keep
        self.tmp = tempfile.mkdtemp(prefix="capsule-wine.")
        self.xvfb = None
        self.env = dict(os.environ)
        home = os.path.join(self.tmp, "home")
        # Wine's recycle bin is the trash under ~/.local/share; without
        # that directory a delete with undo deletes for good.
        os.makedirs(os.path.join(home, ".local", "share"))
        self.env.update({
            "HOME": home,
            "WINEPREFIX": os.path.join(self.tmp, "prefix"),
            "WINEARCH": arch,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        })

    def start(self):
        """Starts Xvfb on a free display and initialises the prefix."""
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(wfd,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        display = b""
        deadline = time.time() + 20
        while not display.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(rfd, 16)
            if not chunk:
                break
            display += chunk
        os.close(rfd)
        if not display.strip():
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display.decode().strip()
        self.run_unix(["wineboot", "-i"], timeout=180)
        self.run_unix(["wineserver", "-w"], timeout=60)

    def stop(self):
        """Stops the Wine server and Xvfb and removes the directory."""
        try:
            self.run_unix(["wineserver", "-k"], timeout=30)
        except Exception:
            pass
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
        if not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def run_unix(self, argv, timeout, env=None):
        e = dict(self.env)
        e.update(env or {})
        return subprocess.run(argv, env=e, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    def run(self, argv, timeout=60, env=None):
        """Runs a Windows program; returns the CompletedProcess. A run
        that passes the time limit raises subprocess.TimeoutExpired."""
        return self.run_unix(["wine"] + list(argv), timeout, env)

    def popen(self, argv, env=None, stderr=None):
        e = dict(self.env)
        e.update(env or {})
        return subprocess.Popen(["wine"] + list(argv), env=e,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=stderr or subprocess.PIPE)

    def find_windows(self, title):
        """The X window ids whose name is exactly title."""
        r = self.run_unix(["xdotool", "search", "--name",
                           "^%s$" % title], timeout=10)
        return r.stdout.decode().split()

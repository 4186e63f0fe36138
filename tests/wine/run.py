#!/usr/bin/env python3
"""Windows end-to-end tests: run the cross-built programs under Wine.

  run.py --deps DIR [--runtime EXE] [--demo EXE] [--ext SO] [--keep]
         [--only REGEX]

DIR is the dependency directory that scripts/build-windows built (static
Tcl, Tk and [incr Tcl] for Windows with their script libraries). EXE is
the cross-built runtime (the test application is appended to a copy of
it) and the wrapped demo; SO is the Linux extension, which writes files
that the Windows side reads back. Without them only the dependencies are
checked. Prints one line per case and
closes with "N passed, N failed"; exits non-zero when a case failed.
With --only (or CAPSULE_WINE_ONLY) only the groups whose name matches the
regular expression run: "dependencies", "runtime", "demo", "wow64",
"cp1251" (the files of tcltests.CODE_PAGE_TCLTEST_FILES once more with the
ANSI code page 1251) and the tcltest files by name (win_dll.test, ...).
"""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from wine import Wine, cross_compile, win_path  # noqa: E402

TCL_SYSLIBS = ["-lnetapi32", "-lkernel32", "-luser32", "-ladvapi32",
               "-luserenv", "-lws2_32"]
TK_SYSLIBS = ["-lgdi32", "-lcomdlg32", "-limm32", "-lcomctl32", "-lshell32",
              "-luuid", "-lole32", "-loleaut32"]


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS %s" % name)
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""))
        sys.stdout.flush()

    def summary(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return self.failed == 0


def build_helpers(deps, out):
    """Compiles the smoke program (static Tcl, Tk and [incr Tcl]) and the
    launcher into out; returns their paths."""
    lib = os.path.join(deps, "lib")
    smoke = os.path.join(out, "smoke.exe")
    cross_compile(
        ["-DSTATIC_BUILD", "-mwindows",
         "-static", "-I" + os.path.join(deps, "include"),
         os.path.join(HERE, "smoke.c"),
         os.path.join(lib, "itcl3.4", "libitcl34.a"),
         os.path.join(lib, "libtk86.a"), os.path.join(lib, "libtkstub86.a"),
         os.path.join(lib, "tk_base.res.o"),
         os.path.join(lib, "libtcl86.a"), os.path.join(lib, "libtclstub86.a")]
        + TCL_SYSLIBS + TK_SYSLIBS, smoke)
    launch = os.path.join(out, "launch.exe")
    cross_compile(["-static", os.path.join(HERE, "launch.c")], launch)
    return smoke, launch


SMOKE_SCRIPT = r"""
set out [open [lindex $argv 0] w]
fconfigure $out -encoding utf-8
puts $out [list tk [package require Tk] tile [package require tile]]
ttk::button .b -text ok
pack .b
update
puts $out [list mapped [winfo ismapped .b]]
load {} Itcl
itcl::class Probe { method m {} { return [package provide Itcl] } }
puts $out [list itcl [[Probe #auto] m]]
puts $out [list zlib [zlib decompress [zlib compress abc]]]
close $out
exit 7
"""


def test_dependencies(wine, res, smoke, deps, work):
    """Static Tcl, Tk, tile and [incr Tcl] work under Wine, and the exit
    code of a GUI program comes back through wine."""
    script = os.path.join(work, "smoke.tcl")
    out = os.path.join(work, "smoke.out")
    with open(script, "w") as f:
        f.write(SMOKE_SCRIPT)
    lib = os.path.join(deps, "lib")
    env = {"TCL_LIBRARY": win_path(os.path.join(lib, "tcl8.6")),
           "TK_LIBRARY": win_path(os.path.join(lib, "tk8.6")),
           "ITCL_LIBRARY": win_path(os.path.join(lib, "itcl3.4"))}
    r = wine.run([smoke, win_path(script), win_path(out)], env=env)
    got = open(out, encoding="utf-8").read().split("\n") \
        if os.path.exists(out) else []
    res.check("dependencies: exit code", r.returncode == 7,
              "exit %d, %s" % (r.returncode, r.stderr.decode(errors="replace")))
    res.check("dependencies: Tk, tile, [incr Tcl], zlib",
              len(got) >= 4 and got[0].startswith("tk 8.6.")
              and got[0].endswith(" tile 0.8.6")
              and got[1:4] == ["mapped 1", "itcl 3.4", "zlib abc"], repr(got))


# Wine itself, not the program, sometimes dies by a Unix signal while it
# tears a GUI process down after the program's exit: seen once in many
# hundreds of demo runs, each after the complete report was printed. A
# Windows program cannot end that way (its exit code passes through as the
# process's exit status), so such a run is run again, at most this many
# times, and the note says so.
WINE_TEARDOWN_RUNS = 3


def test_demo(wine, res, demo):
    """The wrapped demo starts, shows its themed window, runs its [incr
    Tcl] class and exits with 0 (its -selftest prints what it found)."""
    want = {"tile": "0.8.6", "itcl": "3.4", "clicks": "2", "mapped": "1",
            "splash": "0"}
    for attempt in range(1, WINE_TEARDOWN_RUNS + 1):
        r = wine.run([demo, "-selftest"], timeout=120)
        out = r.stdout.decode(errors="replace").strip()
        words = out.split()
        report = dict(zip(words[0::2], words[1::2])) \
            if len(words) % 2 == 0 else {}
        got = {k: report.get(k) for k in want}
        if r.returncode >= 0 or got != want \
                or attempt == WINE_TEARDOWN_RUNS:
            break
        print("NOTE demo: run %d printed its whole report, then Wine ended "
              "by signal %d; running it again" % (attempt, -r.returncode))
    res.check("demo: self-test exit code 0", r.returncode == 0,
              "exit %d, %s; standard error: %s" % (
                  r.returncode, out[-500:],
                  r.stderr.decode(errors="replace")[-1500:]))
    res.check("demo: window, themes, [incr Tcl], splash gone", got == want,
              "want %r, got %r (%s)" % (want, got, out[-500:]))


def test_wow64(res, args, launch, work):
    """The tcltest files whose cases need a 32-bit program on 64-bit
    Windows, in a 64-bit prefix of their own."""
    import tcltests
    wine = Wine(keep=args.keep, arch="win64")
    try:
        wine.start()
        tcltests.run_all(wine, res, args.runtime, args.deps, launch, work,
                         args.ext, files=tcltests.WOW64_TCLTEST_FILES,
                         label="64-bit Wine")
    finally:
        wine.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--deps", required=True)
    ap.add_argument("--runtime")
    ap.add_argument("--demo")
    ap.add_argument("--ext")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--only", default=os.environ.get("CAPSULE_WINE_ONLY"))
    args = ap.parse_args()

    def wanted(group):
        return args.only is None or re.search(args.only, group) is not None

    res = Results()
    work = tempfile.mkdtemp(prefix="capsule-wine-work.")
    smoke, launch = build_helpers(args.deps, work)
    wine = Wine(keep=args.keep)
    try:
        wine.start()
        if wanted("dependencies"):
            test_dependencies(wine, res, smoke, args.deps, work)
        if args.runtime:
            import runtime_cases
            if wanted("runtime"):
                runtime_cases.run_all(wine, res, args, launch, work)
            import tcltests
            files = [f for f in tcltests.TCLTEST_FILES if wanted(f[0])]
            tcltests.run_all(wine, res, args.runtime, args.deps, launch,
                             work, args.ext, files=files,
                             setups=tcltests.TCLTEST_FILES)
            if wanted("cp1251"):
                tcltests.run_all(wine, res, args.runtime, args.deps, launch,
                                 work, args.ext,
                                 files=tcltests.CODE_PAGE_TCLTEST_FILES,
                                 setups=tcltests.TCLTEST_FILES,
                                 label="cp1251 Wine",
                                 session_env=tcltests.code_page_1251(work),
                                 encoding="cp1251")
        if args.demo and wanted("demo"):
            test_demo(wine, res, args.demo)
    finally:
        wine.stop()
    if args.runtime and wanted("wow64"):
        test_wow64(res, args, launch, work)
    ok = res.summary()
    if not args.keep:
        import shutil
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

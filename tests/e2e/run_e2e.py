#!/usr/bin/env python3
"""End-to-end tests of the runtime.

Wraps small applications into the runtime with scripts/wrap.tcl and runs
them under the X server of xvfb-run, one table of cases per group:

  run_e2e.py GROUP...     GROUP: modes, argv, loaders, demo, packages,
                          console

Settings come from the environment (tests/e2e/CMakeLists.txt sets them):
  CAPSULE_RUNTIME      the runtime executable (no archive appended)
  CAPSULE_EXT          the loadable extension the wrap script runs in
  CAPSULE_TCLSH        tclsh8.6
  CAPSULE_WRAP         scripts/wrap.tcl
  CAPSULE_DEMO         the wrapped demo application
  CAPSULE_EXIT_MARKER  the exit-handler marker library (preloaded)
  CAPSULE_TMP          scratch directory
  CAPSULE_SANITIZED    1 when the runtime is built with the sanitizers
  CAPSULE_TCLSH_PRELOAD  sanitizer runtimes tclsh needs for the extension
  CAPSULE_LSAN_SUPP    leak-check suppressions for the libraries we link
Prints one line per case and "N passed, M failed" at the end.
"""

import glob
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys

MOUNT = "/.capsule-app"
TITLE = "Capsule fatal error"
MARKER = "capsule-exit-marker"
TIMEOUT = 60

RUNTIME = os.environ["CAPSULE_RUNTIME"]
EXT = os.environ["CAPSULE_EXT"]
TCLSH = os.environ["CAPSULE_TCLSH"]
WRAP = os.environ["CAPSULE_WRAP"]
DEMO = os.environ.get("CAPSULE_DEMO", "")
EXIT_MARKER = os.environ["CAPSULE_EXIT_MARKER"]
TMP = os.environ["CAPSULE_TMP"]
SANITIZED = os.environ.get("CAPSULE_SANITIZED") == "1"
TCLSH_PRELOAD = os.environ.get("CAPSULE_TCLSH_PRELOAD", "")
LSAN_SUPP = os.environ.get("CAPSULE_LSAN_SUPP", "")

results = {"passed": 0, "failed": 0}


def check(name, condition, detail=""):
    if condition:
        results["passed"] += 1
        print(f"ok    {name}")
    else:
        results["failed"] += 1
        print(f"FAIL  {name}\n      {detail}")


# ---- Wrapping ---------------------------------------------------------------

def wrap(name, members):
    """Wraps members [(archive path, text)] in this order into the runtime.

    Returns the path of the wrapped executable. Each member is written to
    a file of its own, so members may share a name (two pause members).
    """
    root = os.path.join(TMP, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    entries = []
    for i, (path, text) in enumerate(members):
        src = os.path.join(root, "src", str(i), os.path.basename(path))
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        entries.append(f"{src}={path}")
    out = os.path.join(root, "app")
    env = dict(os.environ)
    env["LD_PRELOAD"] = TCLSH_PRELOAD
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    proc = subprocess.run(
        [TCLSH, WRAP, "-ext", EXT, "-method", "stored", "-runtime", RUNTIME,
         "-output", out] + entries,
        env=env, capture_output=True, text=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise RuntimeError(f"wrap {name} failed: {proc.stderr}")
    return out


def wrap_app(name, files, options=()):
    """Wraps an application directory holding files {name: text} with the
    application form of the wrap step (the runtime's own libraries
    first); returns the path of the wrapped executable."""
    root = os.path.join(TMP, name)
    shutil.rmtree(root, ignore_errors=True)
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, "app", rel)),
                    exist_ok=True)
        with open(os.path.join(root, "app", rel), "w", encoding="utf-8") as f:
            f.write(text)
    out = os.path.join(root, "wrapped")
    env = dict(os.environ, LD_PRELOAD=TCLSH_PRELOAD,
               ASAN_OPTIONS="detect_leaks=0")
    proc = subprocess.run([TCLSH, WRAP, "-runtime", RUNTIME, *options,
                           os.path.join(root, "app"), out],
                          env=env, capture_output=True, text=True,
                          timeout=TIMEOUT)
    if proc.returncode != 0:
        raise RuntimeError(f"wrap {name} failed: {proc.stderr}")
    return out


def native_file(name, text):
    path = os.path.join(TMP, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


# ---- Running ----------------------------------------------------------------

def base_env(extra=None, marker=False):
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    for key in ("DISPLAY", "XAUTHORITY"):
        if key in os.environ:
            env[key] = os.environ[key]
    if SANITIZED:
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        env["LSAN_OPTIONS"] = f"suppressions={LSAN_SUPP}:print_suppressions=0"
    if marker:
        env["LD_PRELOAD"] = EXIT_MARKER
    env.update(extra or {})
    return {k: v for k, v in env.items() if v is not None}


def run(argv, env=None, stdin="", limit_memory=False):
    """Runs argv; returns (exit code, stdout bytes, stderr bytes)."""
    def limit():
        if limit_memory and not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    proc = subprocess.run(argv, env=env if env is not None else base_env(),
                          input=stdin.encode(), capture_output=True,
                          timeout=TIMEOUT, preexec_fn=limit)
    return proc.returncode, proc.stdout, proc.stderr


def lines(data):
    return data.decode("utf-8", "replace").splitlines()


# ---- Group: start-up modes --------------------------------------------------

PROBE = (f'proc probe {{tag args}} {{\n'
         f'    set e {{}}\n'
         f'    foreach m $args {{lappend e [file exists {MOUNT}/$m]}}\n'
         f'    puts "$tag $e"\n'
         f'}}\n')

BOOT_A = PROBE + (
    'probe boot splash.tcl main.tcl late.tcl\n'
    'if {[info exists env(CASE_RUN)]} {set app_run_startup_script $env(CASE_RUN)}\n')
SPLASH_A = PROBE + 'probe splash main.tcl late.tcl\n'
MAIN_A = PROBE + (
    'probe main late.tcl\n'
    'puts "argv0=[list $argv0] argv=[list $argv] interactive=$tcl_interactive"\n'
    'puts "cl=[list [lrange $app_command_line 1 end]]"\n'
    'exit 5\n')
SHELL_INPUT = ('probe shell splash.tcl main.tcl late.tcl\n'
               'puts "interactive=$tcl_interactive"\nexit 4\n')


def group_modes():
    app = wrap("modes", [("boot.tcl", BOOT_A), ("splash.tcl", SPLASH_A),
                         ("main.tcl", MAIN_A), ("late.tcl", "")])
    cmd = native_file("cmd.tcl", PROBE + (
        'probe cmd main.tcl\nputs "argv0=[file tail $argv0] argv=[list $argv]"\n'
        'exit 6\n'))
    no_boot = wrap("noboot", [("splash.tcl", SPLASH_A), ("main.tcl", MAIN_A)])
    two_pauses = wrap("twopauses", [
        ("boot.tcl", BOOT_A), ("splash.tcl", 'puts splash-1\n'),
        ("main.tcl", PROBE + (
            'probe main late.tcl\n'
            f'set code [catch {{archive_mount [info nameofexecutable] {MOUNT}}}]\n'
            'probe remount late.tcl\nexit 5\n')),
        ("splash.tcl", 'puts splash-2\n'), ("late.tcl", "")])
    panic = wrap("panic", [("boot.tcl", (
        'puts boot\nflush stdout\n'
        'set x [binary format x2000000000]\nputs survived\n'))])
    tk_fails = native_file("tkfails.tcl", 'puts cmd-ran\n')

    cases = [
        # name, argv, env additions, stdin, exit code, stdout lines, extra
        ("application mode", [app], {"CASE_RUN": "1"}, "", 5,
         ["boot 1 0 0", "splash 0 0", "main 1",
          f"argv0={app} argv={{}} interactive=0", "cl={}"]),
        ("shell mode: variable unset", [app], {}, SHELL_INPUT, 4,
         ["boot 1 0 0", "shell 1 0 0", "interactive=0"]),
        ("shell mode: variable 0", [app], {"CASE_RUN": "0"}, SHELL_INPUT, 4,
         ["boot 1 0 0", "shell 1 0 0", "interactive=0"]),
        ("shell mode: not an integer", [app], {"CASE_RUN": "yes please"},
         SHELL_INPUT, 4, ["boot 1 0 0", "shell 1 0 0", "interactive=0"]),
        ("command-line script, shell mode", [app, cmd, "-a", "b"], {}, "", 6,
         ["boot 1 0 0", "cmd 0", "argv0=cmd.tcl argv={-a b}"]),
        ("command-line script replaced in application mode",
         [app, cmd, "-a", "b"], {"CASE_RUN": "1"}, "", 5,
         ["boot 1 0 0", "splash 0 0", "main 1",
          f"argv0={cmd} argv={{-a b}} interactive=0",
          f"cl={{{cmd} -a b}}"]),
        ("first script missing: shell over the paused mount", [no_boot],
         {"CASE_RUN": "1"}, f'puts "shell [file exists {MOUNT}/splash.tcl]'
         f' [file exists {MOUNT}/main.tcl]"\nexit 4\n', 4, ["shell 1 0"]),
        ("two pause members", [two_pauses], {"CASE_RUN": "1"}, "", 5,
         ["boot 1 0 0", "splash-1", "main 0", "remount 1"]),
        # Tk 8.6's own handling of the first words.
        ("-file abbreviated names the script", [app, "-fil", cmd, "-a", "b"],
         {}, "", 6, ["boot 1 0 0", "cmd 0", "argv0=cmd.tcl argv={-a b}"]),
        ("-f before a dash word names no script", [app, "-f", "-a"], {},
         'puts "argv=$argv"\nexit 4\n', 4, ["boot 1 0 0", "argv=-f -a"]),
        ("-encoding names the script's encoding",
         [app, "-encoding", "utf-8", cmd], {}, "", 6,
         ["boot 1 0 0", "cmd 0", "argv0=cmd.tcl argv={}"]),
        ("an empty second word is a script that cannot be read", [app, ""],
         {}, "", 1, ["boot 1 0 0"]),
    ]
    for name, argv, env, stdin, code, expected in cases:
        rc, out, err = run(argv, base_env(env, marker=True), stdin)
        got = lines(out)
        check(f"modes: {name}: exit code", rc == code,
              f"exit {rc}, expected {code}; stderr: {err[-500:]!r}")
        check(f"modes: {name}: output", got == expected,
              f"got {got}, expected {expected}")
        check(f"modes: {name}: exit handlers ran", MARKER.encode() in err,
              f"stderr: {err[-300:]!r}")
    # Fatal paths end at once: exit code 1, the report on standard error,
    # and no exit handler.
    rc, out, err = run([RUNTIME], base_env(marker=True))
    text = err.decode("utf-8", "replace")
    check("modes: no archive appended: exit code 1", rc == 1, f"exit {rc}")
    check("modes: no archive appended: mount error reported",
          text.startswith(f"\a{TITLE}: ") and "archive" in text, repr(text))
    check("modes: no archive appended: no exit handler ran",
          MARKER not in text, repr(text))

    env = base_env(marker=True)
    if SANITIZED:
        env["ASAN_OPTIONS"] += ":allocator_may_return_null=1:max_allocation_size_mb=1000"
    rc, out, err = run([panic], env, limit_memory=True)
    text = err.decode("utf-8", "replace")
    check("modes: panic: exit code 1 and nothing after it",
          rc == 1 and lines(out) == ["boot"], f"exit {rc} {out!r}")
    # (The sanitizers' allocator may warn before it.)
    check("modes: panic: reported with the title",
          f"\a{TITLE}: unable to " in text and text.endswith("\n"),
          repr(text))
    check("modes: panic: no exit handler ran", MARKER not in text, repr(text))

    # Wrapped with a key in the application form: the libraries and the
    # first script are readable before the first script sets the key.
    key = native_file("app.key", "k3y\n")
    keyed = wrap_app("keyed", {
        "boot.tcl": "archive_key k3y\nset app_run_startup_script 1\n",
        "splash.tcl": "puts splash\n",
        "main.tcl": "puts main\nexit 0\n"}, ["-keyfile", key])
    rc, out, err = run([keyed], base_env())
    check("modes: enciphered application", (rc, lines(out)) ==
          (0, ["splash", "main"]), f"exit {rc} {out!r} {err[-500:]!r}")

    # Tk cannot start (no display): the error is shown as a warning, the
    # first script is skipped, a script named on the command line still
    # runs, and with no main window the process ends with exit code 0.
    env = base_env({"DISPLAY": None, "XAUTHORITY": None, "CASE_RUN": "1"})
    rc, out, err = run([app, tk_fails], env)
    check("modes: Tk fails: command-line script runs, exit code 0",
          rc == 0 and lines(out) == ["cmd-ran"], f"exit {rc} {out!r} {err!r}")
    check("modes: Tk fails: reported as a warning",
          b"application-specific initialization failed" in err, repr(err))


# ---- Group: argument vectors ------------------------------------------------

def quote_word(word):
    """The quoting of platform/linux/startup.cpp, written again."""
    if word and not any(c in word for c in b' \t"'):
        return word
    out = bytearray(b'"')
    i = 0
    while True:
        n = 0
        while i < len(word) and word[i:i + 1] == b"\\":
            n += 1
            i += 1
        if i == len(word):
            out += b"\\" * (2 * n)
            break
        if word[i:i + 1] == b'"':
            out += b"\\" * (2 * n + 1)
        else:
            out += b"\\" * n
        out += word[i:i + 1]
        i += 1
    return bytes(out + b'"')


def split_unicode(line):
    """The UTF-16 rules of app_command_line, written again."""
    words, in_quote, at_start = [], False, True
    for c in line:
        if in_quote:
            if c == '"':
                in_quote = False
            else:
                words[-1] += c
        elif c == '"':
            in_quote = True
            if at_start:
                words.append("")
            at_start = False
        elif c in " \t\r\n":
            at_start = True
        else:
            if at_start:
                words.append("")
            words[-1] += c
            at_start = False
    return words


ARGV_BOOT = (
    'proc hex {s} {binary encode hex [encoding convertto utf-8 $s]}\n'
    'puts "argv0 [hex $argv0]"\n'
    'puts "argv [lmap w $argv {hex $w}]"\n'
    'puts "cl [lmap w $app_command_line {hex $w}]"\n'
    'puts "appname [hex [tk appname]]"\n'
    'exit 0\n')


def tcl_hex_list(words):
    """The Tcl list of the words' UTF-8 in hex, as the probe prints it."""
    return " ".join(w.hex() if w else "{}" for w in words)


def group_argv():
    app = wrap("argv", [("boot.tcl", ARGV_BOOT)])
    vectors = [
        [],
        ["-x"],
        ["-x", "a b", "\tc\t", "d  e"],
        ["-x", "", "", "z"],
        ["-x", '"', 'a"b', '""', 'say "hi" now'],
        ["-x", "\\", "a\\", "a b\\", "\\\\server\\share", 'x\\"y', '\\"'],
        ["-x", "line\nbreak", "cr\rx", "\r\n"],
        ["-x", "\u00e9t\u00e9", "\u20ac 5", "\U0001F600", "\u65e5\u672c"],
        ["-x", "-f", "-", "-e"],
    ]
    for vector in vectors:
        words = [w.encode("utf-8") for w in vector]
        rc, out, err = run([app] + vector)
        got = dict(l.split(" ", 1) for l in lines(out) if " " in l)
        line = b" ".join(quote_word(w) for w in [app.encode()] + words)
        expected = {
            "argv0": app.encode().hex(),
            "argv": tcl_hex_list(words),
            "cl": tcl_hex_list(w.encode("utf-8")
                               for w in split_unicode(line.decode("utf-8"))),
        }
        for key in ("argv0", "argv", "cl"):
            check(f"argv: {vector!r}: {key}",
                  rc == 0 and got.get(key, "").strip() == expected[key].strip(),
                  f"exit {rc}, got {got.get(key)!r}, expected {expected[key]!r}; "
                  f"stderr {err[-300:]!r}")

    # Hand-checked values for the UTF-16 rules on the quoted line.
    rc, out, err = run([app, "-x", 'a"b c', "d\\", "\u20ac"])
    got = dict(l.split(" ", 1) for l in lines(out) if " " in l)
    # Quoted line: app -x "a\"b c" d\ € ; the UTF-16 rules keep the
    # backslashes and let quotes group up to the next quote.
    want = ["-x", "a\\b", "c d\\ \u20ac"]
    check("argv: UTF-16 rules on the quoted line",
          got.get("cl", "").split()[1:] == [w.encode().hex() for w in want],
          f"{got.get('cl')!r}")

    # Tk's own options are taken out of argv (-name sets the application
    # name), up to "--", which is dropped too.
    rc, out, err = run([app, "-x", "-name", "demo app", "--", "-sync", "y"])
    got = dict(l.split(" ", 1) for l in lines(out) if " " in l)
    check("argv: Tk's options leave argv",
          got.get("argv") == tcl_hex_list([b"-x", b"-sync", b"y"])
          and got.get("appname") == b"demo app".hex(), repr(got))

    # Under a code-page system encoding (iso8859-1 here) the elements
    # still hold every word's exact text, characters outside every code
    # page included.
    words = ["\u00e9\u20ac", "\u65e5\u672c\u8a9e", "\U0001F600x"]
    rc, out, err = run([app, "-x"] + words, base_env({"LANG": "C"}))
    got = dict(l.split(" ", 1) for l in lines(out) if " " in l)
    check("argv: app_command_line under a code-page encoding",
          got.get("cl", "").split()[2:] == [w.encode().hex() for w in words],
          f"{got!r} {err!r}")

    # argv holds the words as the system encoding reads them, also where
    # only the archive holds that encoding's file (Tk's main program reads
    # them before the archive is mounted).
    app = wrap_app("argv-libraries", {"boot.tcl": ARGV_BOOT})
    prefix = None
    for name, env, hidden, word, want in [
            ("UTF-8 locale", {"LANG": "C.UTF-8"}, False,
             "\u20ac\u0153 \u00e9".encode(), "\u20ac\u0153 \u00e9"),
            ("C locale", {"LANG": "C", "LC_ALL": "C"}, False,
             "\u00e9".encode(), "\u00c3\u00a9"),
            ("ISO-8859-15 locale, encoding file only in the archive",
             {"LANG": "en_US.ISO-8859-15"}, True,
             "\u20ac\u0153".encode("iso8859-15"), "\u20ac\u0153")]:
        argv = [app, "-x", word]
        if hidden:
            prefix = prefix or namespace_prefix()
            if prefix is None:
                print(f"skip  argv: {name}")
                continue
            argv = prefix + hide_tcl_script(argv)
        rc, out, err = run(argv, base_env(dict(env, LD_LIBRARY_PATH="")))
        got = dict(l.split(" ", 1) for l in lines(out) if " " in l)
        check(f"argv: read with the system encoding: {name}",
              rc == 0 and got.get("argv") == tcl_hex_list(
                  [b"-x", want.encode()]),
              f"exit {rc}, got {got.get('argv')!r}; stderr {err[-300:]!r}")


# ---- Group: loaders and the library path -----------------------------------

LOADERS_BOOT = r'''
proc check {name script} {
    set code [catch {uplevel #0 $script} result]
    puts [list CHECK $name $code $result]
}
set M /.capsule-app
check main-tools-before {info commands sha1}
# The shell library is the runtime executable itself, found as the main
# program (it cannot be opened by name).
check shell-version {win_dll version capsule-shell}
check main-tk {app_load_tk}
check child-tk {
    interp create c
    load {} Capsuleapp c
    c eval app_load_tk
    list [c eval {winfo exists .}] [c eval {package present tile}] \
        [c eval {package present capsule::tk}]
}
check child-loaded {lsort -unique [lmap p [info loaded c] {lindex $p 1}]}
check child-commands {
    lsort [concat [c eval {info commands app_*}] [c eval {info commands archive_*}] \
        [c eval {info commands zlibdata}] [c eval {info commands sha1}]]
}
check child-tools {
    c eval app_load_tools
    list [c eval {info commands sha1}] [c eval {info commands md5}] \
        [c eval {info commands archive_add_stored}]
}
check main-tools-after {info commands sha1}
check child-tk-fails {
    interp create c3
    load {} Capsuleapp c3
    c3 eval {set argv {-display :9999}}
    c3 eval app_load_tk
}
check child-tk-fails-loaded {lsort -unique [lmap p [info loaded c3] {lindex $p 1}]}
check child-tile-fails {
    interp create c4
    load {} Capsuleapp c4
    c4 eval {package provide tile 0.7}
    c4 eval app_load_tk
}
check child-tile-fails-loaded {lsort -unique [lmap p [info loaded c4] {lindex $p 1}]}
check itcl {
    app_load_itcl
    itcl::class Greeter {method hello {} {return hello}}
    Greeter g
    list [g hello] [package present Itcl]
}
check aux {
    app_load_aux
    list [package present capsule::aux] [expr {{{} Capsuleaux} in [info loaded {}]}]
}
check main-loaded {lsort [lmap p [info loaded {}] {lindex $p 1}]}
check safe-child {
    interp create -safe s
    load {} Capsuleapp s
}
check fs-claims {
    list [file system $M/boot.tcl] [file system ${M}x/boot.tcl] \
        [file system [string range $M 0 end-1]] [file exists ${M}x]
}
check libpath-get {llength [app_library_path]}
check libpath-set {
    app_library_path $env(LIBDIR) ignored too
}
check libpath-after {app_library_path}
check libpath-encoding {encoding dirs}
check libpath-child {
    interp create c2
    list [c2 eval {set tcl_library}] [c2 eval {set ::marker}]
}
exit 0
'''


def script_checks(out):
    """{name: (code, result)} from the lines "CHECK name code result" that
    a script's check procedure printed."""
    got = {}
    for l in lines(out):
        if l.startswith("CHECK "):
            # CHECK name code result: a Tcl list; result may be braced.
            _, name, code, result = l.split(" ", 3)
            if result.startswith("{") and result.endswith("}"):
                result = result[1:-1]
            got[name] = (int(code), result)
    return got


def group_loaders():
    libdir = os.path.join(TMP, "lib dir with blanks")
    os.makedirs(libdir, exist_ok=True)
    native_file(os.path.join(libdir, "init.tcl"), "set ::marker [info script]\n")
    app = wrap("loaders", [("boot.tcl", LOADERS_BOOT)])
    rc, out, err = run([app], base_env({"LIBDIR": libdir}))
    check("loaders: exit code", rc == 0, f"exit {rc} {err[-500:]!r}")
    got = script_checks(out)
    expected = {
        "main-tools-before": (0, ""),
        "shell-version": (0, "6.0"),
        "child-tk": (0, "1 0.8.6 1.0"),
        "child-loaded": (0, "Capsuleapp Capsuletk Tile Tk"),
        "child-commands": (0, "app_library_path app_load_aux app_load_itcl "
                              "app_load_tk app_load_tools archive_key "
                              "archive_mount archive_unmount zlibdata"),
        "child-tools": (0, "sha1 md5 archive_add_stored"),
        "main-tools-after": (0, ""),
        "child-tk-fails": (1, 'couldn\'t connect to display ":9999"'),
        "child-tk-fails-loaded": (0, "Capsuleapp"),
        "child-tile-fails": (1, 'version conflict for package "tile": '
                                'have 0.7, need 0.8'),
        "child-tile-fails-loaded": (0, "Capsuleapp Tk"),
        "itcl": (0, "hello 3.4"),
        "aux": (0, "1.0 1"),
        "fs-claims": (0, "{capsule-archive CPSL} native native 0"),
        "libpath-set": (0, ""),
        "libpath-after": (0, "{" + libdir + "}"),
        "libpath-encoding": (0, "{" + os.path.join(libdir, "encoding") + "}"),
        "libpath-child": (0, "{" + libdir + "} {" +
                          os.path.join(libdir, "init.tcl") + "}"),
    }
    for name, want in expected.items():
        check(f"loaders: {name}", got.get(name) == want,
              f"got {got.get(name)!r}, expected {want!r}")
    main_tk = got.get("main-tk", (None, ""))
    check("loaders: app_load_tk fails in the main interpreter",
          main_tk[0] == 1, repr(main_tk))
    safe = got.get("safe-child", (None, ""))
    check("loaders: a safe child is refused",
          safe[0] == 1 and "safe" in safe[1], repr(safe))
    loaded = got.get("main-loaded", (None, ""))[1].split()
    check("loaders: main interpreter's static packages",
          all(p in loaded for p in ("Capsuleapp", "Capsuletcl", "Tk", "Tile",
                                    "Capsuletk", "Itcl", "Capsuleaux")),
          repr(loaded))
    count = got.get("libpath-get", (None, "0"))
    check("loaders: app_library_path returns a list", count[0] == 0,
          repr(count))


# ---- Group: the demo, self-contained ----------------------------------------

# Shared libraries the runtime may load: the C library, and what a
# desktop always has, X11, fontconfig and freetype (with the libraries they
# load themselves) and zlib. The GLib/GIO family is allowed too: the
# desktop commands (special folders, the recycle bin, shell execute) go
# through GIO, which every desktop carries.
ALLOWED_LIBS = re.compile(r"""(
    linux-vdso | ld-linux-x86-64 | lib(c|m|dl|pthread|rt|resolv)
  | libX\w* | libxcb[\w-]*
  | libfontconfig | libexpat | libfreetype | libpng16 | libbrotli\w+ | libbz2
  | libz | libbsd | libmd
  | lib(glib|gobject|gio|gmodule)-2\.0 | libffi | libpcre2-8 | libmount
  | libblkid | libselinux
)\.so(\.\d+)*$""", re.X)


def ldd_names(path):
    """The sonames ldd lists for path, or None when ldd fails."""
    rc, out, _ = run(["ldd", path], base_env())
    if rc != 0:
        return None
    return {l.split()[0] for l in lines(out) if l.strip()}


def needed(path):
    rc, out, _ = run(["readelf", "-d", path], base_env())
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]",
                      out.decode())


def hide_tcl_script(argv, plant=None):
    """A shell script that hides the system's Tcl, Tk and [incr Tcl]
    (their script libraries and shared libraries) in its own mount
    namespace, checks that they are gone and runs argv. plant names a
    directory whose contents then stand in /usr/share/tcltk: packages
    that only the host has."""
    empty = native_file("empty-file", "")
    lines_ = ["set -e"]
    for d in ("/usr/share/tcltk", "/usr/lib/tcltk"):
        if os.path.isdir(d):
            lines_.append(f"mount -t tmpfs tmpfs {d}")
    if plant:
        lines_.append(f"cp -R {shlex.quote(plant)}/. /usr/share/tcltk/")
    libs = sorted(set(os.path.realpath(p) for pat in (
        "/usr/lib/*/libtcl*.so*", "/usr/lib/*/libtk*.so*",
        "/usr/lib/*/libitcl*.so*") for p in glob.glob(pat)))
    for lib in libs:
        lines_.append(f"mount --bind {empty} {lib}")
    lines_.append("! [ -e /usr/share/tcltk/tcl8.6/init.tcl ]")
    lines_.append('exec "$@"')
    return ["sh", "-c", "\n".join(lines_), "sh"] + argv


def namespace_prefix():
    """The command prefix that runs a program in a mount namespace of its
    own, or None (with the reason printed) where none can be made."""
    prefix = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-m", "-r"]
    probe = subprocess.run(prefix + ["mount", "-t", "tmpfs", "tmpfs", TMP],
                           capture_output=True)
    if probe.returncode != 0:
        print(f"      no mount namespace here "
              f"({probe.stderr.decode().strip()!r})")
        return None
    return prefix


def group_demo():
    # The runtime needs no Tcl, Tk or [incr Tcl] library and no C++
    # run-time library of the system. Under the sanitizers their runtimes
    # and what those load are allowed besides.
    names = ldd_names(RUNTIME)
    allowed_extra = set()
    if SANITIZED:
        for lib in needed(RUNTIME):
            if re.match(r"lib(asan|ubsan)\.so", lib):
                rc, out, _ = run(["gcc", f"-print-file-name={lib}"], base_env())
                allowed_extra |= {lib} | (ldd_names(out.decode().strip()) or set())
    stray = sorted(n for n in (names or set()) - allowed_extra
                   if not ALLOWED_LIBS.match(os.path.basename(n)))
    check("demo: the runtime loads only the C library and desktop libraries",
          names is not None and not stray, f"not allowed: {stray} of {names}")
    direct = needed(RUNTIME)
    check("demo: no Tcl, Tk, [incr Tcl] or C++ run-time among the needed",
          direct and not any(re.match(r"lib(tcl|tk|itcl|stdc\+\+|gcc_s)", n)
                             for n in direct), repr(direct))

    # An environment holding nothing but the display (and under the
    # sanitizers their options).
    env = {k: v for k, v in base_env().items()
           if k in ("DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS")}
    rc, out, err = run([DEMO, "-selftest"], env)
    words = out.decode().split()
    report = dict(zip(words[0::2], words[1::2])) if len(words) % 2 == 0 else {}
    check("demo: application mode runs to its report", rc == 0 and report,
          f"exit {rc} {out!r} {err[-800:]!r}")
    for key in ("library", "tk_library", "itcl_library"):
        check(f"demo: {key} under the mount point",
              report.get(key, "").startswith(MOUNT + "/lib/"), repr(report))
    for key, want in (("tile", "0.8.6"), ("itcl", "3.4"), ("clicks", "2"),
                      ("class", "::Counter"), ("splash", "0")):
        check(f"demo: {key}", report.get(key) == want, repr(report))

    # The same with the system's Tcl, Tk and [incr Tcl] hidden and
    # LD_LIBRARY_PATH empty, where a mount namespace can be made.
    prefix = namespace_prefix()
    if prefix is None:
        print("skip  demo: with the system's Tcl hidden")
    else:
        rc, out, err = run(prefix + hide_tcl_script([DEMO, "-selftest"]),
                           dict(env, LD_LIBRARY_PATH=""))
        words = out.decode().split()
        hidden = dict(zip(words[0::2], words[1::2])) \
            if len(words) % 2 == 0 else {}
        check("demo: runs with the system's Tcl, Tk and [incr Tcl] hidden",
              rc == 0 and hidden == report and report,
              f"exit {rc} {out!r} {err[-800:]!r}")
        # A code-page locale whose encoding file only the archive holds:
        # the system encoding is selected again once the library is found.
        app = wrap_app("encoding", {"boot.tcl": 'puts [encoding system]\nexit 0\n'})
        rc, out, err = run(prefix + hide_tcl_script([app]),
                           dict(env, LD_LIBRARY_PATH="",
                                LANG="en_US.ISO-8859-15"))
        check("demo: system encoding from the archive's encoding files",
              rc == 0 and lines(out) == ["iso8859-15"],
              f"exit {rc} {out!r} {err[-800:]!r}")

    rc, out, err = run([DEMO, "-shell"], env, stdin=(
        f'puts "shell [file exists {MOUNT}/splash.tcl] '
        f'[file exists {MOUNT}/main.tcl] [info library]"\nexit 3\n'))
    check("demo: shell mode over the paused mount",
          rc == 3 and lines(out) == [f"shell 1 0 {MOUNT}/lib/tcl8.6"],
          f"exit {rc} {out!r} {err[-500:]!r}")


# ---- Group: package and module search ---------------------------------------

PACKAGES_MAIN = r'''
proc check {name script} {
    set code [catch {uplevel #0 $script} result]
    puts [list CHECK $name $code $result]
}
check clock {clock format 0 -gmt 1 -format {%a %Y}}
check msgcat {package require msgcat}
check msgcat-file {lindex [package ifneeded msgcat [package present msgcat]] end}
check http {package require http}
check tcltest {package require tcltest}
check platform {package require platform}
check itcl {
    package require Itcl
    itcl::class Greeter {method hello {} {return hello}}
    Greeter g
    list [package present Itcl] [g hello]
}
check search-path {concat $auto_path [tcl::tm::path list]}
check host-only {package require capsule_hostonly}
check host-module {package require capsule_hostmodule}
check host-higher {package require capsule_both}
check child {
    interp create c
    c eval {
        list [package require msgcat] [catch {package require capsule_hostonly}] \
            [package require capsule_both] [package require Itcl]
    }
}
exit 0
'''

# Packages that only "the host" has: copied into the hidden
# /usr/share/tcltk, which Debian's Tcl names for packages and for modules
# (directly, under tcl8.6/tcl8, and as a root, under tcl8/8.6).
HOST_PACKAGES = {
    "capsule_hostonly/pkgIndex.tcl":
        "package ifneeded capsule_hostonly 1.0 "
        "{package provide capsule_hostonly 1.0}\n",
    "capsule_both/pkgIndex.tcl":
        "package ifneeded capsule_both 9.0 {package provide capsule_both 9.0}\n",
    "tcl8.6/tcl8/capsule_hostmodule-1.0.tm":
        "package provide capsule_hostmodule 1.0\n",
    "tcl8/8.6/capsule_both-9.1.tm": "package provide capsule_both 9.1\n",
}


def module_version(name):
    """The version of one of Tcl's own modules on this machine."""
    found = glob.glob(f"/usr/share/tcltk/tcl8.6/tcl8/{name}-*.tm")
    return os.path.basename(found[0])[len(name) + 1:-3] if found else "?"


def group_packages():
    # The application form of the wrap step, with the libraries the build
    # names; the archive holds its own capsule_both 1.0.
    app = wrap_app("packages", {
        "boot.tcl": "set app_run_startup_script 1\n",
        "main.tcl": PACKAGES_MAIN,
        "lib/capsule_both/pkgIndex.tcl":
            "package ifneeded capsule_both 1.0 "
            "{package provide capsule_both 1.0}\n"})
    msgcat = module_version("msgcat")
    found_in_archive = {
        "clock": (0, "Thu 1970"),
        "msgcat": (0, msgcat),
        "http": (0, module_version("http")),
        "tcltest": (0, module_version("tcltest")),
        "platform": (0, module_version("platform")),
        "itcl": (0, "3.4 hello"),
    }
    env = {k: v for k, v in base_env().items()
           if k in ("DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS")}

    # With the host's Tcl in place: Tcl's modules and [incr Tcl] come from
    # the archive, and the search names no directory of the host's but
    # the one beside the executable (../lib, as on Windows).
    rc, out, err = run([app], env)
    got = script_checks(out)
    check("packages: exit code", rc == 0, f"exit {rc} {err[-500:]!r}")
    for name, want in found_in_archive.items():
        check(f"packages: {name}", got.get(name) == want,
              f"got {got.get(name)!r}, expected {want!r}")
    code, source = got.get("msgcat-file", (1, ""))
    check("packages: msgcat read from the archive",
          code == 0 and source.startswith(MOUNT + "/"), repr(source))
    beside = os.path.join(os.path.dirname(os.path.dirname(app)), "lib")
    code, dirs = got.get("search-path", (1, ""))
    stray = [d for d in dirs.split()
             if not (d == MOUNT or d.startswith(MOUNT + "/")
                     or d == beside or d.startswith(beside + "/"))]
    check("packages: package and module search hold no host directory",
          code == 0 and dirs and not stray, f"{stray!r} of {dirs!r}")

    # With the host's Tcl hidden and packages planted where the host's
    # Tcl would look: the archive's own are found, the host's are not.
    prefix = namespace_prefix()
    if prefix is None:
        print("skip  packages: with the system's Tcl hidden")
        return
    plant = os.path.join(TMP, "host-packages")
    shutil.rmtree(plant, ignore_errors=True)
    for rel, text in HOST_PACKAGES.items():
        os.makedirs(os.path.dirname(os.path.join(plant, rel)), exist_ok=True)
        native_file(os.path.join("host-packages", rel), text)
    rc, out, err = run(prefix + hide_tcl_script([app], plant=plant),
                       dict(env, LD_LIBRARY_PATH=""))
    got = script_checks(out)
    check("packages: host hidden: exit code", rc == 0,
          f"exit {rc} {err[-500:]!r}")
    expected = dict(found_in_archive)
    expected.update({
        "host-only": (1, "can't find package capsule_hostonly"),
        "host-module": (1, "can't find package capsule_hostmodule"),
        "host-higher": (0, "1.0"),
        "child": (0, f"{msgcat} 1 1.0 3.4"),
    })
    for name, want in expected.items():
        check(f"packages: host hidden: {name}", got.get(name) == want,
              f"got {got.get(name)!r}, expected {want!r}")


# ---- Group: Tk's console ---------------------------------------------------

# Uses the console command and prints what it saw, one Tcl list on a line
# beginning with R.
CONSOLE_PROBE = r"""
set r [llength [info commands console]]
set ::marker 42
lappend r [console eval {wm state .}]
console title "probe console"
lappend r [console title]
console show
lappend r [console eval {wm state .}]
console hide
lappend r [console eval {wm state .}] [console eval {winfo exists .console}]
lappend r [console eval {consoleinterp eval {set ::marker}}]
lappend r [catch {console bogus} msg] $msg
puts "R $r"
flush stdout
"""
# The console first used after the main window is gone (one line, so that
# it runs whole when typed on a terminal).
CONSOLE_GONE = ('destroy .; set c [catch {console eval {winfo exists .}} m];'
                ' puts "R $c [list $m]"; flush stdout\n')
CONSOLE_OK_TAIL = ["probe console", "normal", "withdrawn", "1", "42", "1",
                   'bad option "bogus": must be eval, hide, show, or title']


def tcl_words(text):
    """Splits the probe's Tcl list (words without blanks, or braced)."""
    words, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
        elif text[i] == "{":
            j = text.index("}", i)
            words.append(text[i + 1:j])
            i = j + 1
        else:
            j = text.find(" ", i)
            j = len(text) if j < 0 else j
            words.append(text[i:j])
            i = j
    return words


def probe_result(out):
    for l in lines(out):
        if "R " in l:
            return tcl_words(l[l.index("R ") + 2:])
    return None


def run_on_terminal(argv, env, text):
    """Runs argv with a terminal as standard input (tcl_interactive 1),
    typing text into it; returns (exit code, stdout bytes, stderr)."""
    import pty
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, env=env, stdin=slave,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    os.write(master, text.encode())
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    finally:
        os.close(master)
    return proc.returncode, out, err


def group_console():
    boot = 'if {[info exists env(CASE_RUN)]} {set app_run_startup_script 1}\n'
    app = wrap("console", [
        ("boot.tcl", boot),
        ("main.tcl", CONSOLE_PROBE + 'exit 5\n'),
    ])
    gone = wrap("console-gone", [("boot.tcl", boot), ("main.tcl", CONSOLE_GONE)])
    # Application mode and shell mode over a pipe: the console is made
    # when first used, withdrawn as Tk makes it for a program whose input
    # is not interactive. On a terminal it is made, and shown, at once.
    for name, runner, env, stdin, code, shown in [
            ("application mode", run, {"CASE_RUN": "1"}, "", 5, "withdrawn"),
            ("shell mode, input not a terminal", run, {},
             CONSOLE_PROBE + "exit 4\n", 4, "withdrawn"),
            ("shell mode on a terminal", run_on_terminal, {},
             CONSOLE_PROBE + "exit 3\n", 3, "normal")]:
        rc, out, err = runner([app], base_env(env), stdin)
        got = probe_result(out)
        want = ["1", shown] + CONSOLE_OK_TAIL
        check(f"console: {name}: exit code", rc == code,
              f"exit {rc}; stderr {err[-500:]!r}")
        check(f"console: {name}: console works", got == want,
              f"got {got}, expected {want}")
    # First used after the main window is gone: as with a console made at
    # start-up (on a terminal), its window is gone with the main window,
    # and the event loop ends.
    rc, out, err = run([gone], base_env({"CASE_RUN": "1"}))
    rc_t, out_t, err_t = run_on_terminal([app], base_env(), CONSOLE_GONE)
    want = ["1", 'can\'t invoke "winfo" command: application has been destroyed']
    check("console: first used after the main window is gone",
          (rc, probe_result(out)) == (0, want),
          f"exit {rc}, {out!r} {err[-500:]!r}")
    check("console: made at start-up, used after the main window is gone",
          (rc_t, probe_result(out_t)) == (0, want),
          f"exit {rc_t}, {out_t!r} {err_t[-500:]!r}")


GROUPS = {"modes": group_modes, "argv": group_argv,
          "loaders": group_loaders, "demo": group_demo,
          "packages": group_packages, "console": group_console}


def main():
    os.makedirs(TMP, exist_ok=True)
    for group in sys.argv[1:]:
        GROUPS[group]()
    print(f"{results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())

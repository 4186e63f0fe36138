"""tcltest files of tests/script/ run inside the Windows runtime under Wine.

The files listed in TCLTEST_FILES run under Linux (ctest) and here, the
same file on both; tcltest constraints (linuxOnly, windowsOnly, from
tests/script/helpers.tcl) select the cases that apply. Each file runs in
its own process of a test application (the runtime with the Windows
script libraries and an empty first script, so it stays in shell mode)
with tcltest_run.tcl as its start-up script; all of them run in one
launch.exe batch. tcltest's report is read back from a file and every
case that passed or failed becomes one PASS or FAIL line of run.py's
count; skipped cases are not counted. A file that did not run to its end
is one FAIL more.

Environment the files see: CAPSULE_SOURCE_DIR (the repository, as a
Windows path) and what the preparing procedure of a file's entry adds,
such as the place of helper programs and libraries cross-built here.
"""

import os
import re
import subprocess
import types

import runtime_cases
from wine import cross_compile, win_path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPT_TESTS = os.path.join(ROOT, "tests", "script")

FIXTURES = os.path.join(ROOT, "tests", "fixtures")


def probe_libraries(setup):
    """The Windows forms of tests/fixtures/probe_lib.c for win_dll.test:
    DLLs with a DllGetVersion export that reports 7.65538 or fails, or
    none, with a version resource (probe_lib.rc) or none."""
    out = os.path.join(setup.work, "probe")
    os.makedirs(out, exist_ok=True)
    forms = [("export", ["-DPROBE_MAJOR=7", "-DPROBE_MINOR=65538"], "2.3"),
             ("failing", ["-DPROBE_FAIL"], "5.1.2.3"),
             ("plain", [], "5.1.2600.5512 (xpsp.080413-2105)"),
             ("single", [], "7"),
             ("none", [], None)]
    rc = open(os.path.join(FIXTURES, "probe_lib.rc")).read()
    for name, defines, version in forms:
        inputs = [os.path.join(FIXTURES, "probe_lib.c")]
        if version is not None:
            rc_file = os.path.join(out, name + ".rc")
            with open(rc_file, "w") as f:
                f.write(rc.replace("PROBE_VERSION_TEXT", '"%s"' % version))
            res = os.path.join(out, name + ".res.o")
            subprocess.run(["i686-w64-mingw32-windres", rc_file, "-O", "coff",
                            "-o", res], check=True)
            inputs.append(res)
        cross_compile(["-shared", "-Wl,--kill-at"] + defines + inputs,
                      os.path.join(out, "probe_%s.dll" % name))
    return {"CAPSULE_PROBE_LIBS": win_path(out)}


MUSIC_FOLDER = "Musik-\u00e4\u0436\u4e2d"


def music_folder(setup):
    """For win_folder.test: the user's music folder moved, in the
    registry, to a directory whose name is beyond ASCII (a letter of the
    code page 1252, one of 1251 and a CJK character); the file finds it
    as MUSIC_FOLDER in CAPSULE_FOLDER_DIR."""
    base = os.path.join(setup.work, "folders")
    music = os.path.join(base, MUSIC_FOLDER)
    os.makedirs(music, exist_ok=True)
    r = setup.wine.run(["reg", "add", "HKCU\\Software\\Microsoft\\Windows\\"
                  "CurrentVersion\\Explorer\\User Shell Folders",
                  "/v", "My Music", "/t", "REG_EXPAND_SZ",
                  "/d", win_path(music), "/f"])
    if r.returncode != 0:
        raise RuntimeError("reg add failed: %r" % r.stderr)
    return {"CAPSULE_FOLDER_DIR": win_path(base)}


# The options of the shortcuts written on Linux for win_shortcut.test (a
# Tcl list; the file reads them from CAPSULE_LINUX_LINK_OPTIONS).
LINUX_LINK_OPTIONS = (r'-path {C:\windows\notepad.exe} '
                      r'-description "Written on Linux, caf\u00e9" '
                      r'-arguments {-x "a b"} -directory {C:\work dir} '
                      r'-icon {C:\icons\app.ico} 5 -showcommand minimized')


def linux_links(setup, out):
    """Shortcuts written by the Linux extension with LINUX_LINK_OPTIONS:
    linux-wide.lnk as the shell from 5.0 on has it, linux-narrow.lnk as
    before 5.0 (no shell library found). Returns their environment
    variables, or none without the extension."""
    if not setup.ext:
        return {}
    env = {"CAPSULE_LINUX_LINK_OPTIONS": LINUX_LINK_OPTIONS}
    for form, shell in [("wide", None), ("narrow", "/nonexistent/shell.so")]:
        path = os.path.join(out, "linux-%s.lnk" % form)
        e = dict(os.environ, EXT=setup.ext, LINK=path,
                 OPTIONS=LINUX_LINK_OPTIONS)
        e.pop("CAPSULE_SHELL_LIBRARY", None)
        if shell:
            e["CAPSULE_SHELL_LIBRARY"] = shell
        subprocess.run(["tclsh8.6"], input=b"load $env(EXT) Capsule\n"
                       b"win_shortcut $env(LINK) {*}$env(OPTIONS)\n",
                       env=e, check=True)
        env["CAPSULE_LINUX_LINK_" + form.upper()] = win_path(path)
    return env


def shortcut_readers(setup):
    """For win_shortcut.test: lnkread.exe, which loads a shortcut back
    through IPersistFile::Load and prints the getters; unixrun.exe,
    which starts Debian's lnkinfo from inside Wine; and the shortcuts
    that the Linux side writes, for the shell to load."""
    out = os.path.join(setup.work, "readers")
    os.makedirs(out, exist_ok=True)
    env = {}
    for name, var, libs in [("lnkread", "CAPSULE_LNKREAD",
                             ["-lole32", "-luuid", "-lshell32"]),
                            ("unixrun", "CAPSULE_UNIXRUN", [])]:
        exe = os.path.join(out, name + ".exe")
        cross_compile(["-static", os.path.join(HERE, name + ".c")] + libs,
                      exe)
        env[var] = win_path(exe)
    env.update(linux_links(setup, out))
    return env


# The document type that the recorder opens, for win_shell_execute.test.
DOCUMENT_TYPE = ".capd"


def recorder(setup):
    """For system.test and win_shell_execute.test: argrecord.exe
    (tests/fixtures/argrecord.c), the child program, in
    CAPSULE_ARGRECORD; the documents of DOCUMENT_TYPE associated, in the
    registry, with the recorder writing to CAPSULE_DOCUMENT_RECORD;
    winmsg.exe, which prints the system's text for an error code, in
    CAPSULE_WINMSG; and dismiss.exe, which closes the shell's message
    box, in CAPSULE_DISMISS."""
    out = os.path.join(setup.work, "recorder")
    programs = [("argrecord", "CAPSULE_ARGRECORD",
                 ["-municode", os.path.join(FIXTURES, "argrecord.c")]),
                ("winmsg", "CAPSULE_WINMSG", [os.path.join(HERE, "winmsg.c")]),
                ("dismiss", "CAPSULE_DISMISS",
                 [os.path.join(HERE, "dismiss.c")])]
    env = {"CAPSULE_DOCUMENT_RECORD": win_path(os.path.join(out,
                                                            "opened.txt"))}
    os.makedirs(out, exist_ok=True)
    for name, var, inputs in programs:
        exe = os.path.join(out, name + ".exe")
        if not os.path.exists(exe):
            cross_compile(["-static"] + inputs, exe)
        env[var] = win_path(exe)
    # (Wine's shell looks the types up in HKEY_CLASSES_ROOT only.)
    classes = "HKCR\\"
    command = '"%s" "%s" 0 "%%1"' % (env["CAPSULE_ARGRECORD"],
                                      env["CAPSULE_DOCUMENT_RECORD"])
    for key, value in [(DOCUMENT_TYPE, "capsule.document"),
                       ("capsule.document\\shell\\open\\command", command)]:
        r = setup.wine.run(["reg", "add", classes + key, "/ve", "/d", value,
                            "/f"])
        if r.returncode != 0:
            raise RuntimeError("reg add failed: %r" % r.stderr)
    return env


def dirtime_archives(setup):
    """For archivefs_mtime.test: its archives (tests/fixtures/
    mkdirtimes.py), in CAPSULE_DIRTIME_FIXTURES."""
    out = os.path.join(setup.work, "dirtimes")
    subprocess.run(["python3", os.path.join(FIXTURES, "mkdirtimes.py"), out],
                   check=True)
    return {"CAPSULE_DIRTIME_FIXTURES": win_path(out)}


def wine_home(setup):
    """For win_recycle.test: Wine's own Unix HOME, which holds its recycle
    bin (the freedesktop.org trash), in CAPSULE_WINE_HOME."""
    return {"CAPSULE_WINE_HOME": win_path(setup.wine.env["HOME"])}


# The tcltest files of tests/script/ that have cases for Windows, each with
# the procedure that builds or sets up what it needs (given the Wine
# session, the work directory and the Linux extension or None, as
# setup.wine, setup.work, setup.ext), returning the environment variables
# that tell the file where it is; or None.
TCLTEST_FILES = [
    ("win_dll.test", probe_libraries),
    ("win_folder.test", music_folder),
    ("win_shortcut.test", shortcut_readers),
    ("win_guid.test", None),
    ("win_drive.test", None),
    ("win_recycle.test", wine_home),
    ("win_shell_execute.test", recorder),
    ("win_fs_redirection.test", None),
    ("system.test", recorder),
    ("archivefs_mtime.test", dirtime_archives),
]

# Files whose cases hand text beyond ASCII to the system: they run once
# more with the ANSI code page 1251 (code_page_1251), where other
# characters than with the default 1252 have a narrow form.
CODE_PAGE_TCLTEST_FILES = [
    entry for entry in TCLTEST_FILES if entry[0] in (
        "win_dll.test", "win_folder.test", "win_shortcut.test",
        "win_drive.test", "win_recycle.test", "win_shell_execute.test",
        "system.test")]


def code_page_1251(work):
    """The environment that gives Wine programs the ANSI code page 1251: a
    Russian UTF-8 locale, compiled with localedef into a directory of the
    work directory that LOCPATH names (the machine's own locales stay as
    they are; without the compiled locale Wine would misread the UTF-8
    file names)."""
    locales = os.path.join(work, "locales")
    if not os.path.exists(os.path.join(locales, "ru_RU.UTF-8")):
        os.makedirs(locales, exist_ok=True)
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                        os.path.join(locales, "ru_RU.UTF-8")], check=True)
    return {"LOCPATH": locales, "LANG": "ru_RU.UTF-8",
            "LC_ALL": "ru_RU.UTF-8"}


# Files whose Windows cases need a 32-bit program on 64-bit Windows: they
# run once more in a 64-bit prefix.
WOW64_TCLTEST_FILES = [
    ("win_fs_redirection.test", None),
]


def build_app(runtime, deps, work):
    """The runtime with the Windows script libraries and a first script
    that leaves it in shell mode (made once for the work directory)."""
    app = os.path.join(work, "tcltest-app.exe")
    if not os.path.exists(app):
        members = runtime_cases.library_members(deps, runtime) + [
            {"name": "boot.tcl",
             "data": "# Shell mode: the script on the command line runs.\n"}]
        runtime_cases.append_archive(runtime, app, members)
    return app


# What each set-up procedure gave, by (procedure, Wine session): a second
# run of files in the same session (another code page) uses it again.
_prepared = {}


def prepared(prepare, setup):
    """The environment that prepare gives for the session, made once."""
    key = (prepare, id(setup.wine))
    if key not in _prepared:
        _prepared[key] = prepare(setup)
    return _prepared[key]


def quote(word):
    """A command-line word for CreateProcessW (no quotes or trailing
    backslashes occur in these paths)."""
    return '"%s"' % word


def parse(text):
    """(cases, done, error) from a tcltest report: cases is a list of
    (name, True) for a case that passed and (name, text of the failure)
    for one that failed, in the report's order; done tells whether the
    file was sourced to its end, error is the sourcing error if any."""
    found = []
    for m in re.finditer(r"^\+\+\+\+ (\S+) PASSED$", text, re.M):
        found.append((m.start(), m.group(1), True))
    for m in re.finditer(r"^==== (\S+) .*?FAILED\n(.*?)^==== \1 FAILED$",
                         text, re.M | re.S):
        found.append((m.start(), m.group(1), m.group(2).strip()))
    cases = [(name, result) for _, name, result in sorted(found)]
    done = text.rstrip().endswith("#### done")
    error = re.search(r"^#### error sourcing.*", text, re.M | re.S)
    return cases, done, error.group(0) if error else ""


def run_all(wine, res, runtime, deps, launch, work, ext=None, files=None,
            label="Wine", setups=None, session_env=None, encoding=None):
    """Runs the files (TCLTEST_FILES unless given) in the Wine session;
    label names the session in the results and its batch directory. The
    set-up procedures of setups (files unless given) all run, since a
    file may use what another's set-up made. session_env is further
    environment of the Wine programs; with encoding, each file must have
    run with that system encoding."""
    files = TCLTEST_FILES if files is None else files
    setups = files if setups is None else setups
    if not files:
        return
    app = build_app(runtime, deps, work)
    batch = runtime_cases.Batch(work, "tcltest-" + label.replace(" ", "-"))
    env = dict(session_env or {}, CAPSULE_SOURCE_DIR=win_path(ROOT))
    setup = types.SimpleNamespace(wine=wine, work=work, ext=ext)
    for _, prepare in setups:
        if prepare is not None:
            env.update(prepared(prepare, setup))
    runner = win_path(os.path.join(HERE, "tcltest_run.tcl"))
    for name, _ in files:
        stem = os.path.splitext(name)[0]
        out = os.path.join(batch.dir, stem + ".out")
        tmp = os.path.join(batch.dir, "tmp-" + stem)
        batch.add(stem, app, " ".join(quote(w) for w in [
            "app", runner, win_path(os.path.join(SCRIPT_TESTS, name)),
            win_path(out), win_path(tmp)]), {})
    codes, _ = batch.run(wine, launch, timeout=600, env=env)
    tag = "" if label == "Wine" else " (%s)" % label
    for name, _ in files:
        stem = os.path.splitext(name)[0]
        out = os.path.join(batch.dir, stem + ".out")
        text, err = (open(path, encoding="utf-8", errors="replace").read()
                     if os.path.exists(path) else ""
                     for path in (out, out + ".err"))
        cases, done, error = parse(text)
        for case, result in cases:
            res.check("%s%s: %s" % (name, tag, case), result is True,
                      "" if result is True else result)
        if encoding is not None:
            found = re.search(r"^#### encoding (\S+)$", text, re.M)
            res.check("%s: ran with the system encoding %s" % (name, encoding),
                      found is not None and found.group(1) == encoding,
                      found.group(0) if found else "no encoding reported")
        res.check("%s: ran to its end under %s" % (name, label),
                  done and not err.strip() and codes.get(stem) == 0,
                  "exit %s, %s%s" % (codes.get(stem), error or text[-1000:],
                                     err[-1000:]))

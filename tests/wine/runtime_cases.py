"""The runtime's end-to-end cases under Wine.

The test application (tests/wine/app/) is appended to the runtime with
the Windows script libraries; its scripts report what they see to files
that the cases below compare with their expectations. Cases run in two
batches through launch.exe (one Wine process each): those that end
without a message box, and those whose message box the driver finds by
its title under Xvfb and closes.
"""

import glob
import os
import random
import re
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))

import mkarchive  # noqa: E402
from wine import win_path  # noqa: E402

CIPHER_KEY = "w1nd0ws-k3y"
STARTUP_ERROR_TITLE = "Error in startup script"   # Tk's own warning box


def read_constants():
    """The start-up's fixed texts, from include/constants.h."""
    text = open(os.path.join(ROOT, "include", "constants.h")).read()
    macros = dict(re.findall(r'#define\s+(\w+)\s+"([^"]*)"', text))
    consts = {}
    for name, value in re.findall(
            r'inline constexpr char (\w+)\[\]\s*=\s*([^;]+);', text):
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"|(\w+)', value)
        consts[name] = "".join(lit if lit else macros.get(ident, "")
                               for lit, ident in parts)
    return consts


def member_name(consts, path_key):
    mount = consts["APP_MOUNT_POINT"]
    path = consts[path_key]
    assert path.startswith(mount + "/"), path
    return path[len(mount) + 1:]


def wrapped_library_files(runtime):
    """The single files among the libraries that the build's
    wrap-info.txt (beside the runtime) names: {member name: source}.
    These are the files the build writes for the archive itself."""
    with open(os.path.join(os.path.dirname(runtime), "wrap-info.txt")) as f:
        text = f.read()
    pairs = re.findall(r"\{([^}]*)\} \{([^}]*)\}",
                       text.split("libraries", 1)[1])
    return {dest: src for src, dest in pairs if os.path.isfile(src)}


def library_members(deps, runtime):
    """The Windows script libraries of Tcl (with its modules), Tk and
    [incr Tcl], as members under lib/ (time zones, message catalogues,
    demos and images left out), with the files that the build's
    wrap-info.txt names for them."""
    own = wrapped_library_files(runtime)
    lib = os.path.join(deps, "lib")
    skip = {"tcl8.6": {"tzdata", "msgs"}, "tcl8": set(),
            "tk8.6": {"demos", "msgs", "images"}, "itcl3.4": set()}
    members = []
    for top, leave_out in skip.items():
        for dirpath, dirnames, filenames in os.walk(os.path.join(lib, top)):
            rel = os.path.relpath(dirpath, lib)
            if rel != top and rel.split(os.sep)[1] in leave_out:
                continue
            for name in sorted(filenames):
                if name.endswith(".a"):
                    continue
                member = "lib/%s/%s" % (rel.replace(os.sep, "/"), name)
                with open(own.get(member, os.path.join(dirpath, name)),
                          "rb") as f:
                    data = f.read()
                members.append({"name": member,
                                "data": {"hex": data.hex()},
                                "method": "deflate"})
    return members


def data_members():
    """Members behind the pause member, one for each way of storing, and
    the (length, CRC-32) each must read back as."""
    rnd = random.Random(8)
    stored = bytes(rnd.randrange(256) for _ in range(5000))
    text = "".join("line %d of the deflated member\n" % i
                   for i in range(2000)).encode()
    lz = ("".join(rnd.choice("abcdefgh ") for _ in range(30000))).encode()
    nested = "nested member\n".encode()
    secret = ("enciphered and deflated " * 400).encode()
    members = [
        {"name": "stored.bin", "data": {"hex": stored.hex()}},
        {"name": "deflated.bin", "data": {"hex": text.hex()},
         "method": "deflate"},
        {"name": "lzma.bin", "data": {"hex": lz.hex()}, "method": "lzma"},
        {"name": "sub/dir/nested.txt", "data": {"hex": nested.hex()}},
        {"name": "sub/probe.tcl", "data": "set probe_sourced 1\n"},
        {"name": "secret.bin", "data": {"hex": secret.hex()},
         "method": "deflate", "enciphered": True, "key": CIPHER_KEY},
    ]
    sums = {name: [str(len(d)), str(zlib.crc32(d))] for name, d in
            [("stored", stored), ("deflated", text), ("lzma", lz),
             ("nested", nested), ("secret", secret)]}
    return members, sums, stored


def append_archive(runtime, out, members):
    with open(runtime, "rb") as f:
        exe = f.read()
    (_, _, body, _), _ = mkarchive.build({"hole": len(exe),
                                          "members": members})
    with open(out, "wb") as f:
        f.write(exe + body)


def build_app(runtime, deps, consts, work):
    """The test application: the runtime with the libraries, the report
    procedures, the first script, the pause member, the start-up script
    and the data members, in this order."""
    def script(name):
        with open(os.path.join(HERE, "app", name)) as f:
            return f.read()
    data, sums, _ = data_members()
    members = library_members(deps, runtime) + [
        {"name": "report.tcl", "data": script("report.tcl")},
        {"name": member_name(consts, "FIRST_SCRIPT_PATH"),
         "data": script("boot.tcl")},
        {"name": consts["PAUSE_MEMBER_NAME"], "data": script("splash.tcl")},
        {"name": member_name(consts, "STARTUP_SCRIPT_PATH"),
         "data": script("main.tcl")},
    ] + data
    app = os.path.join(work, "app.exe")
    append_archive(runtime, app, members)
    return app, sums


# ---- Reports ---------------------------------------------------------------

def decode(value):
    if re.fullmatch(r"\d+:(?:[0-9a-f]*,)*", value):
        n, rest = value.split(":", 1)
        return [bytes.fromhex(x).decode("utf-8") for x in
                rest.split(",")[:int(n)]]
    return bytes.fromhex(value).decode("utf-8")


def read_report(out, case):
    path = os.path.join(out, case + ".txt")
    report = {}
    if os.path.exists(path):
        for line in open(path):
            key, _, value = line.rstrip("\n").partition(" ")
            report[key] = decode(value)
    return report


def tcl_dict(cfg):
    """A case's settings as a Tcl dictionary (values hold no braces)."""
    return " ".join("%s {%s}" % (k, v) for k, v in cfg.items())


# ---- Cases -----------------------------------------------------------------

# Command lines (given whole to CreateProcessW) and the argv and
# app_command_line the application must see. The second word begins with
# a dash wherever Tk's main program must not take it as a script.
# "argv" is argv0 followed by argv.
COMMAND_LINES = [
    ("program-only", "app", ["app"], ["app"]),
    ("quoted-blanks", 'app -x "a b" c', ["app", "-x", "a b", "c"],
     ["app", "-x", "a b", "c"]),
    ("odd-backslashes", 'app -x a\\\\\\"b', ["app", "-x", 'a\\"b'],
     ["app", "-x", "a\\\\\\b"]),
    ("doubled-quote", 'app -x "a""b" c', ["app", "-x", 'a"b', "c"],
     ["app", "-x", "ab", "c"]),
    ("empty-word", 'app -x "" c', ["app", "-x", "", "c"],
     ["app", "-x", "", "c"]),
    ("trailing-blanks", "app -x a   \t ", ["app", "-x", "a"],
     ["app", "-x", "a"]),
    ("even-backslashes", 'app -x a\\b \\\\"c d"',
     ["app", "-x", "a\\b", "\\c d"], ["app", "-x", "a\\b", "\\\\c d"]),
    ("unclosed-quote", 'app -x "a b', ["app", "-x", "a b"],
     ["app", "-x", "a b"]),
    ("line-ends", "app -x a\nb\tc\rd", ["app", "-x", "a\nb", "c\rd"],
     ["app", "-x", "a", "b", "c", "d"]),
    ("quoted-program", '"C:\\Program Files\\app.exe" -x',
     ["C:\\Program Files\\app.exe", "-x"],
     ["C:\\Program Files\\app.exe", "-x"]),
    # Latin-1 letters pass the ANSI code page into argv; Cyrillic, CJK and
    # characters beyond U+FFFF do not, while the command-line list holds
    # every word's exact text.
    ("non-ascii", "app -x \u00e9t\u00e9 \u0436", ["app", "-x", "\u00e9t\u00e9", "?"],
     ["app", "-x", "\u00e9t\u00e9", "\u0436"]),
    ("outside-code-pages", "app -x \u65e5\u672c\u8a9e \"\U0001F600 \u20ac\"",
     None, ["app", "-x", "\u65e5\u672c\u8a9e", "\U0001F600 \u20ac"]),
    # Letters of the ANSI code page (cp1252) beyond Latin-1 reach argv as
    # that code page reads them.
    ("code-page", "app -x \"\u20ac\u0153\" \u00e9",
     ["app", "-x", "\u20ac\u0153", "\u00e9"],
     ["app", "-x", "\u20ac\u0153", "\u00e9"]),
]


class Batch:
    """Cases run in one launch.exe process."""

    def __init__(self, work, name):
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.lines = []

    def add(self, case, program, cmdline, cfg):
        with open(os.path.join(self.dir, case + ".cfg"), "w") as f:
            f.write(tcl_dict(cfg))
        self.lines.append("%s %s %s" % (
            case, win_path(program).encode().hex(), cmdline.encode().hex()))

    def run(self, wine, launch, timeout, watch_titles=(), env=None):
        """Runs the batch (env: further environment variables); returns
        ({case: exit code}, [box titles seen in order])."""
        listing = os.path.join(self.dir, "list.txt")
        results = os.path.join(self.dir, "results.txt")
        with open(listing, "w") as f:
            f.write("\n".join(self.lines) + "\n")
        env = dict(env or {}, CAPSULE_TEST_OUT=win_path(self.dir))
        proc = wine.popen([launch, win_path(listing), win_path(results)],
                          env=env)
        seen = []
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                for title in watch_titles:
                    for wid in wine.find_windows(title):
                        seen.append(title)
                        wine.run_unix(["xdotool", "key", "--window", wid,
                                       "Return"], timeout=10)
                        time.sleep(0.5)
                time.sleep(0.2)
        watcher = threading.Thread(target=watch)
        if watch_titles:
            watcher.start()
        try:
            proc.communicate(timeout=timeout)
        finally:
            stop.set()
            if watch_titles:
                watcher.join()
            if proc.poll() is None:
                proc.kill()
        codes = {}
        if os.path.exists(results):
            for line in open(results):
                case, code = line.split()
                codes[case] = int(code)
        return codes, seen


def expect(res, name, report, key, want):
    got = report.get(key)

    def short(value):
        text = repr(value)
        return text if len(text) <= 300 else text[:150] + "..." + text[-150:]
    res.check(name, got == want, "%s: want %s, got %s" % (key, short(want),
                                                         short(got)))


def check_paths(res, r, consts, deps, nested):
    """Paths as Windows gives them: normalized paths carry the current
    drive, and the archive answers to them as to the drive-less ones."""
    mount = consts["APP_MOUNT_POINT"]
    mount_parts = mount.strip("/").split("/")
    modules = glob.glob(os.path.join(deps, "lib", "tcl8", "8.5", "msgcat-*.tm"))
    version = os.path.basename(modules[0])[len("msgcat-"):-len(".tm")] \
        if modules else "?"
    expect(res, "paths: package require msgcat from the archive", r,
           "main.msgcat", version)
    res.check("paths: msgcat found under the mount point",
              (mount + "/lib/tcl8/8.5/msgcat-").lower()
              in r.get("main.msgcat_from", "").lower(),
              repr(r.get("main.msgcat_from")))
    expect(res, "paths: msgcat works", r, "main.msgcat_mc", "hello")

    norm = r.get("main.norm", "")
    ok = re.fullmatch(r"[A-Za-z]:" + re.escape(mount) + "/sub/dir/nested.txt",
                      norm) is not None
    res.check("paths: file normalize adds the current drive", ok, repr(norm))
    drive = norm[:2] if ok else "?:"
    expect(res, "paths: file split of a normalized path", r, "main.norm_split",
           [drive + "/"] + mount_parts + ["sub", "dir", "nested.txt"])
    for key, what in [("norm_read", "open of a normalized path"),
                      ("norm_glob_read", "open of a glob result"),
                      ("other_drive", "drive-less mount point on drive C:"),
                      ("cd_open", "relative open in a mount directory")]:
        expect(res, "paths: " + what, r, "main." + key, nested)
    expect(res, "paths: glob -dir of a normalized directory", r,
           "main.norm_glob", "dir probe.tcl")
    expect(res, "paths: glob -dir of a normalized directory, one match", r,
           "main.norm_glob_count", "1")
    expect(res, "paths: source of a normalized path", r, "main.norm_source",
           "1")
    expect(res, "paths: mount point with a drive only on that drive", r,
           "main.with_drive", "1 0")
    expect(res, "paths: mount point listed in the drive's root", r,
           "main.root_glob", "1")
    expect(res, "paths: file split of a drive-less path", r, "main.split_raw",
           ["/"] + mount_parts + ["sub", "x"])
    expect(res, "paths: a name extending the mount point is not split", r,
           "main.split_prefix",
           ["/"] + mount_parts[:-1] + [mount_parts[-1] + "-x", "y"])
    expect(res, "paths: cd into a mount directory, pwd", r, "main.cd",
           drive + mount + "/sub")
    expect(res, "paths: relative glob in a mount directory", r,
           "main.cd_glob", "dir probe.tcl")
    expect(res, "paths: cd down and up within the mount", r, "main.cd_up",
           drive + mount)


def check_entry_point(res, runtime):
    """The runtime's entry point is WinMain: the executable's main is the
    run-time library's, which only calls WinMain, and WinMain runs the
    start-up's steps. Read from the symbols and the code of the linked
    executable."""
    nm = subprocess.run(["i686-w64-mingw32-nm", runtime],
                        stdout=subprocess.PIPE, check=True).stdout.decode()
    defined = {line.split()[-1] for line in nm.splitlines()
               if len(line.split()) == 3 and line.split()[1] in "Tt"}

    def calls(symbol):
        out = subprocess.run(
            ["i686-w64-mingw32-objdump", "-d", "--disassemble=" + symbol,
             runtime], stdout=subprocess.PIPE, check=True).stdout.decode()
        body = out.split("<%s>:\n" % symbol, maxsplit=1)[-1]
        body = re.split(r"\n[0-9a-f]+ <[^>]+>:\n", body, maxsplit=1)[0]
        return set(re.findall(r"\bcall\s+[0-9a-f]+ <([^>]+)>", body))

    res.check("entry point: WinMain defined", "_WinMain@16" in defined,
              "no _WinMain@16 among the executable's symbols")
    main_calls = calls("_main")
    res.check("entry point: main is the run-time library's, calling WinMain",
              "_WinMain@16" in main_calls
              and not any("AppMain" in c for c in main_calls),
              "main calls %r" % sorted(main_calls))
    res.check("entry point: WinMain runs the start-up",
              any("AppMain" in c for c in calls("_WinMain@16")),
              "WinMain calls %r" % sorted(calls("_WinMain@16")))


# ---- ZIP files and the tar, ZIP and gzip writers ---------------------------

ZIP_TIME = (2021, 6, 15, 10, 20, 30)


def zip_fixture(path):
    """A ZIP file as another program writes it (Python's zipfile): stored
    and deflated members, a member two directories down whose directories
    have no entries, and an empty directory with one. Returns the members'
    bytes by name."""
    import zipfile
    rnd = random.Random(12)
    members = {
        "stored.bin": bytes(rnd.randrange(256) for _ in range(3000)),
        "deflated.txt": "".join("zip line %d, deflated\n" % i
                                for i in range(3000)).encode(),
        "sub/dir/deep.txt": b"deep \x00\xff member\n",
    }
    with zipfile.ZipFile(path, "w") as z:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_STORED \
                if name == "stored.bin" else zipfile.ZIP_DEFLATED
            z.writestr(info, data)
        z.writestr(zipfile.ZipInfo("empty/", ZIP_TIME), b"")
    return members


def odd_zip_fixtures(directory, zip_path):
    """appended.bin: bytes of a program followed by the ZIP file at
    zip_path, its offsets not adjusted. odd.zip: a member whose flags say
    it is enciphered, a bzip2 member, a stored member with one byte of its
    data changed, and a plain one. Returns ok.txt's bytes."""
    import struct
    import zipfile
    with open(zip_path, "rb") as f:
        body = f.read()
    with open(os.path.join(directory, "appended.bin"), "wb") as f:
        f.write(b"MZ" + bytes(random.Random(3).randrange(256)
                              for _ in range(5000)) + body)
    rnd = random.Random(4)
    path = os.path.join(directory, "odd.zip")
    ok = b"plain member\n" * 10
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("enc.txt", b"not really enciphered")
        z.writestr("bzip2.txt", b"bzip2 " * 100, zipfile.ZIP_BZIP2)
        z.writestr("crc.bin", bytes(rnd.randrange(256) for _ in range(3000)))
        z.writestr("ok.txt", ok, zipfile.ZIP_DEFLATED)
    raw = bytearray(open(path, "rb").read())
    end = raw.rindex(b"PK\x05\x06")
    cd = end - struct.unpack_from("<I", raw, end + 12)[0]
    while raw[cd:cd + 4] == b"PK\x01\x02":
        nlen, xlen, clen = struct.unpack_from("<HHH", raw, cd + 28)
        name = bytes(raw[cd + 46:cd + 46 + nlen])
        local = struct.unpack_from("<I", raw, cd + 42)[0]
        if name == b"enc.txt":
            raw[cd + 8] |= 1
            raw[local + 6] |= 1
        elif name == b"crc.bin":
            lnlen, lxlen = struct.unpack_from("<HH", raw, local + 26)
            raw[local + 30 + lnlen + lxlen + 100] ^= 1
        cd += 46 + nlen + xlen + clen
    with open(path, "wb") as f:
        f.write(raw)
    return ok


def crc(data):
    return "%d %d" % (len(data), zlib.crc32(data))


def check_zip(res, r, out, case, members, ok):
    """The ZIP file system and the writers on Windows, from the report of
    the case and from the files it left in out."""
    import gzip
    import tarfile
    import zipfile
    stored = members["stored.bin"]
    text = members["deflated.txt"]
    deep = members["sub/dir/deep.txt"]
    expect(res, "zipfs: mount returns the mount point", r, "zip.mount",
           "/zipw")
    res.check("zipfs: mount point of a mounted archive",
              r.get("zip.mounted_at", "").lower() in ("/zipw", "z:/zipw"),
              repr(r.get("zip.mounted_at")))
    for key, what, want in [
            ("stored", "stored member byte for byte", stored.hex()),
            ("deflated", "deflated member", crc(text)),
            ("deep", "member under directories without entries", deep.hex()),
            ("case_blind", "lookup blind to case", deep.hex()),
            ("seek", "seek and read in a deflated member",
             (text[30000:30040] + text[-40:] + text[7:16]).hex()),
            ("norm_read", "open of a normalized path", deep.hex()),
            ("other_drive", "drive-less mount point on drive C:", deep.hex()),
            ("norm_stat", "file size of a normalized path", str(len(stored))),
            ("glob", "glob of the mount point",
             "deflated.txt empty stored.bin sub"),
            ("glob_d", "glob -types d", "empty sub"),
            ("glob_f", "glob -types f", "deflated.txt stored.bin"),
            ("glob_deep", "glob of an implied directory", "deep.txt"),
            ("norm_glob", "glob -dir of a normalized directory", "dir"),
            ]:
        expect(res, "zipfs: " + what, r, "zip." + key, want)
    expect(res, "zipfs: file stat, mtime as DOS local time, access", r,
           "zip.stat", "{file %d} {file %d} {directory 0} {directory 0} "
           "{%04d-%02d-%02d %02d:%02d:%02d} 1 0 0 1 0"
           % ((len(text), len(stored)) + ZIP_TIME))
    expect(res, "zipfs: native archive path, mount point with a drive "
           "only on that drive", r, "zip.drive_mount", "C:/zipc 1 0 {} 0")
    norm = r.get("zip.norm", "")
    res.check("zipfs: file normalize adds the current drive",
              re.fullmatch(r"[A-Za-z]:/zipw/sub/dir/deep\.txt", norm)
              is not None, repr(norm))
    expect(res, "zipfs: mount point listed in the drive's root", r,
           "zip.root_glob", "1")
    expect(res, "zipfs: unmount", r, "zip.unmount", "")
    expect(res, "zipfs: after unmount: members gone, not mounted, "
           "not listed", r, "zip.after", "0 0 1 1 0")

    # tar_add: results, then the archive as Python's tarfile reads it.
    wsrc = ("through a windows handle \u00e9\u0436 " * 1500).encode()
    pad = lambda n: (n + 511) // 512 * 512  # noqa: E731
    expect(res, "tar_add: on Windows file handles", r, "zip.tar_add",
           "0 %d 0 %d 0 {}" % (pad(len(wsrc)), pad(len(stored))))
    got = {}
    try:
        with tarfile.open(os.path.join(out, case + "-out.tar")) as t:
            for m in t.getmembers():
                got[m.name.rstrip("/")] = (
                    m.type, t.extractfile(m).read() if m.isfile() else None,
                    m.mtime if m.name == "w/src.bin" else None)
    except Exception as e:  # noqa: BLE001
        got = repr(e)
    want = {"w/src.bin": (tarfile.REGTYPE, wsrc, 1600000000),
            "w/stored.bin": (tarfile.REGTYPE, stored, None),
            "w/dir": (tarfile.DIRTYPE, None, None)}
    res.check("tar_add: archive read back by Python's tarfile", got == want,
              "got %r" % (sorted(got) if isinstance(got, dict) else got))

    # zip_add: results, read back through zipfs_mount and by zipfile.
    expect(res, "zip_add: on Windows file handles", r, "zip.zip_add",
           "0 0 0 3")
    expect(res, "zip_add: built ZIP file mounts", r, "zip.built_mount",
           "/zipbuilt")
    expect(res, "zip_add: native file read back", r, "zip.built_src",
           crc(wsrc))
    expect(res, "zip_add: member of a mount read back by its UTF-8 name",
           r,
           "zip.built_utf8", crc(text))
    expect(res, "zip_add: level 1 member read back", r, "zip.built_stored",
           stored.hex())
    expect(res, "zip_add: built ZIP file unmounts", r, "zip.built_unmount",
           "")
    expect(res, "zip_add: on a channel opened for appending", r,
           "zip.append_add", "0 0 0")
    expect(res, "zip_add: appended members mount", r, "zip.append_mount",
           "/zipap")
    expect(res, "zip_add: appended member read back", r, "zip.append_read",
           crc(wsrc))
    expect(res, "zip_add: times in summer and winter back as given, after "
           "2038 held at the 32-bit limit", r, "zip.append_times",
           "1341136800 1326625200 2147483647")

    # ZIP files that other programs make.
    expect(res, "zipfs: archive appended to other bytes mounts", r,
           "zip.appended_mount", "/zipa")
    expect(res, "zipfs: appended archive, stored member", r,
           "zip.appended_stored", stored.hex())
    expect(res, "zipfs: appended archive, deflated member", r,
           "zip.appended_deflated", crc(text))
    expect(res, "zipfs: archive with odd members mounts", r, "zip.odd_mount",
           "/zipo")
    expect(res, "zipfs: enciphered and bzip2 members refused at open", r,
           "zip.odd_refused",
           '{1 {couldn\'t open "/zipo/enc.txt": the member is enciphered, '
           'which is not supported}} {1 {couldn\'t open "/zipo/bzip2.txt": '
           'compression method 12 is not supported}}')
    expect(res, "zipfs: CRC-32 mismatch fails the read reaching the end", r,
           "zip.odd_crc",
           '1000 1 {CRC-32 mismatch in %s: the bytes read do not have the '
           'CRC-32 the archive records}' % r.get("zip.odd_crc_path"))
    expect(res, "zipfs: the other members read", r, "zip.odd_ok", crc(ok))
    try:
        with zipfile.ZipFile(os.path.join(out, case + "-out.zip")) as z:
            bad = z.testzip()
            got = (bad, [(i.filename, z.read(i)) for i in z.infolist()])
            shown = (bad, [n for n, _ in got[1]])
    except Exception as e:  # noqa: BLE001
        got = shown = repr(e)
    want = (None, [("w/src.bin", wsrc), ("w/\u00e9t\u00e9.txt", text),
                   ("w/stored.bin", stored)])
    res.check("zip_add: ZIP file read back by Python's zipfile", got == want,
              "got %r" % (shown,))

    # gzip_file and gunzip_file on paths outside the ANSI code page.
    gsrc = b"".join(((i * 2654435761) & 0xffffffff).to_bytes(4, "big")
                    for i in range(4000)) + b"gzip on windows " * 2000
    expect(res, "gzip: gzip_file on a native path", r, "zip.gzip", "")
    expect(res, "gzip: gunzip_file on a native path", r, "zip.gunzip", "")
    expect(res, "gzip: source as written", r, "zip.gz_src", crc(gsrc))
    expect(res, "gzip: round trip", r, "zip.gz_back", crc(gsrc))
    try:
        with gzip.open(os.path.join(
                out, case + "-gz-\u00e9\u0436.bin.gz")) as g:
            got = g.read() == gsrc
    except Exception as e:  # noqa: BLE001
        got = repr(e)
    res.check("gzip: gzip file read by Python's gzip", got is True, repr(got))
    expect(res, "gzip: gzip_file of a member of a mount", r, "zip.gzip_vfs",
           "")
    expect(res, "gzip: gunzip_file -deletesource", r, "zip.gunzip_delete",
           "")
    expect(res, "gzip: source deleted", r, "zip.gz_deleted", "0")
    expect(res, "gzip: member of a mount round trip", r, "zip.gz_vfs_back",
           crc(text))


def check_manifest(res, runtime):
    """The executable carries its application manifest as the resource
    Windows reads at process creation (type RT_MANIFEST, id 1), asking
    for the common controls 6, DPI awareness and the supported systems."""
    import xml.etree.ElementTree as ET
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", runtime],
                          stdout=subprocess.PIPE, check=True).stdout.decode()
    rsrc = dump.split("The .rsrc Resource Directory section", 1)[-1]
    # objdump indents the type, name and language levels by 3, 5 and 7.
    found = re.search(r"^\w+ {3}Entry: ID: 0x0*18,.*\n\w+ {4}Name Table.*\n"
                      r"\w+ {5}Entry: ID: 0x0*1,", rsrc, re.M)
    res.check("manifest: resource type 24 (RT_MANIFEST), id 1",
              found is not None, rsrc[-1500:])
    data = open(runtime, "rb").read()
    start, end = data.find(b"<assembly"), data.find(b"</assembly>")
    try:
        root = ET.fromstring(data[start:end + len(b"</assembly>")])
    except ET.ParseError as e:
        res.check("manifest: well-formed", False, repr(e))
        return
    v1 = "{urn:schemas-microsoft-com:asm.v1}"
    deps = [a.attrib for a in root.iter(v1 + "assemblyIdentity")
            if a.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
    res.check("manifest: common controls 6",
              [d.get("version") for d in deps] == ["6.0.0.0"], repr(deps))
    dpi = [e.text for e in root.iter()
           if e.tag.endswith("}dpiAware")]
    res.check("manifest: DPI-aware", dpi == ["true"], repr(dpi))
    oses = [e.attrib.get("Id") for e in root.iter()
            if e.tag.endswith("}supportedOS")]
    res.check("manifest: supported systems Vista to 10",
              len(oses) == 5 and "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
              in oses, repr(oses))


def run_all(wine, res, args, launch, work):
    check_entry_point(res, args.runtime)
    check_manifest(res, args.runtime)
    consts = read_constants()
    app, sums = build_app(args.runtime, args.deps, consts, work)
    script = os.path.join(work, "script.tcl")
    with open(os.path.join(HERE, "app", "script.tcl")) as f:
        text = f.read()
    with open(script, "w") as f:
        f.write(text.replace("/.capsule-app", consts["APP_MOUNT_POINT"]))
    wscript = win_path(script)
    inline = os.path.join(work, "main", "inline.arc")

    main = Batch(work, "main")
    base = {"key": CIPHER_KEY, "magic": consts["ARCHIVE_MAGIC"]}
    for case, cmdline, _, _ in COMMAND_LINES:
        main.add("cl-" + case, app, cmdline, dict(base, run=1, exit=0))
    main.add("app", app, "app -x", dict(base, run=1, exit=5, tools=1,
                                         paths=1, inline="inline.arc",
                                         zip="linux.zip",
                                         appended="appended.bin",
                                         oddzip="odd.zip"))
    zip_members = zip_fixture(os.path.join(main.dir, "linux.zip"))
    odd_ok = odd_zip_fixtures(main.dir, os.path.join(main.dir, "linux.zip"))
    main.add("app-destroy", app, "app", dict(base, run=1, end="destroy"))
    main.add("app-script", app, "app %s -y" % wscript, dict(base, run=1,
                                                           exit=6))
    main.add("shell", app, "app %s -y z" % wscript, dict(base, exit=3))
    main.add("shell-zero", app, "app %s" % wscript, dict(base, run=0, exit=4))
    main.add("shell-word", app, "app %s" % wscript, dict(base, run="yes",
                                                         exit=7))
    # An inline archive for the in-place encipherment.
    data = ("inline member " * 300).encode()
    (_, _, body, _), _ = mkarchive.build({"members": [
        {"name": "c.bin", "data": {"hex": data.hex()}}]})
    with open(inline, "wb") as f:
        f.write(body)

    start = time.time()
    # A box here is a failure; closing it keeps the batch going.
    codes, seen = main.run(wine, launch, timeout=600, watch_titles=(
        consts["APP_ERROR_TITLE"], STARTUP_ERROR_TITLE))
    print("# %d runs in %.0f s" % (len(main.lines), time.time() - start))
    res.check("no message box in the runs that end without one", not seen,
              "boxes %r" % seen)

    def report(case):
        return read_report(main.dir, case)

    # Command lines: exit code, argv0 and argv, argc, app_command_line.
    for case, _, want_argv, want_acl in COMMAND_LINES:
        r = report("cl-" + case)
        got = (codes.get("cl-" + case),
               [r.get("main.argv0")] + r.get("main.argv", []),
               r.get("main.argc"), r.get("main.acl"))
        if want_argv is None:
            # argv holds what the ANSI code page made of the words.
            want = (0, got[1], got[2], want_acl)
        else:
            want = (0, want_argv, str(len(want_argv) - 1), want_acl)
        res.check("command line %s" % case, got == want,
                  "want %r, got %r" % (want, got))

    # Application mode, pause member, members, loaders, tools.
    r = report("app")
    res.check("application mode: exit code from the script's exit",
              codes.get("app") == 5, "exit %s" % codes.get("app"))
    expect(res, "pause: first script sees the mount paused", r,
           "boot.members", "1 0 0")
    expect(res, "pause: first script runs before the pause member", r,
           "boot.splash_ran", "0")
    expect(res, "pause: pause member sees only what precedes it", r,
           "splash.members", "0 0")
    expect(res, "pause: start-up script after the pause member", r,
           "main.splash_ran", "1")
    expect(res, "tile present at the first script", r, "boot.tile", "0.8.6")
    # Started with no standard input and no script on the command line.
    expect(res, "application mode: tcl_interactive as Tk set it", r,
           "main.interactive", "1")
    for key, member in [("stored", "stored"), ("deflated", "deflated"),
                        ("lzma", "lzma"), ("nested", "nested"),
                        ("secret", "secret")]:
        expect(res, "member read: %s" % key, r, "main." + key,
               " ".join(sums[member]))
    res.check("member read: enciphered without the key is not the text",
              r.get("main.secret_nokey", "") != " ".join(sums["secret"]),
              repr(r.get("main.secret_nokey")))
    expect(res, "package require Itcl without the loader", r,
           "main.itcl_require", "3.4")
    expect(res, "loader: [incr Tcl]", r, "main.itcl", "0 3.4")
    expect(res, "loader: [incr Tcl] class", r, "main.itcl_class", "probe0")
    expect(res, "loader: archive tools", r, "main.tools", "0 1 1")
    expect(res, "tools: sha1 on Windows", r, "main.sha1",
           "a9993e364706816aba3e25717850c26c9cd0d89d")
    expect(res, "tools: writers on Windows file handles", r, "main.add", "0 0")
    src = ("raw io \u00e9 " * 3000).encode()
    expect(res, "tools: built archive mounts", r, "main.built_mount", "0")
    expect(res, "tools: native member read back", r, "main.built_a",
           "%d %d" % (len(src), zlib.crc32(src)))
    expect(res, "tools: archive member read back", r, "main.built_b",
           " ".join(sums["stored"]))
    expect(res, "tools: in-place encipherment", r, "main.encipher", "0")
    expect(res, "tools: enciphered inline member read with the key", r,
           "main.inline_secret", "%d %d" % (len(data), zlib.crc32(data)))

    check_paths(res, r, consts, args.deps, " ".join(sums["nested"]))

    check_zip(res, r, main.dir, "app", zip_members, odd_ok)

    expect(res, "system encoding at start-up from the ANSI code page", r,
           "main.encoding", "cp1252")
    expect(res, "library path: system encoding from the ANSI code page", r,
           "main.encoding_after", "cp1252")
    res.check("event loop end: exit code 0", codes.get("app-destroy") == 0,
              "exit %s" % codes.get("app-destroy"))

    # A script on the command line in application mode is not evaluated.
    r = report("app-script")
    res.check("application mode with a script word: start-up script runs",
              codes.get("app-script") == 6 and "main.ran" in r
              and "script.ran" not in r,
              "exit %s, %r" % (codes.get("app-script"), sorted(r)))
    expect(res, "application mode with a script word: argv0", r,
           "main.argv0", wscript)
    expect(res, "application mode with a script word: argv", r,
           "main.argv", ["-y"])
    expect(res, "application mode with a script word: app_command_line", r,
           "main.acl", ["app", wscript, "-y"])

    # Shell mode: the script named on the command line runs, the mount
    # stays paused, the pause member is not evaluated.
    for case, code in [("shell", 3), ("shell-zero", 4), ("shell-word", 7)]:
        r = report(case)
        res.check("%s: script runs, exit code" % case,
                  codes.get(case) == code and "script.ran" in r
                  and "main.ran" not in r,
                  "exit %s, %r" % (codes.get(case), sorted(r)))
        expect(res, "%s: mount stays paused" % case, r, "script.members",
               "1 0 0")
        expect(res, "%s: pause member not evaluated" % case, r,
               "script.splash_ran", "0")
    r = report("shell")
    expect(res, "shell: argv0 is the script", r, "script.argv0", wscript)
    expect(res, "shell: argv", r, "script.argv", ["-y", "z"])

    # Runs that end in a message box.
    boxes = Batch(work, "boxes")
    boxes.add("no-archive", args.runtime, "capsule", {})
    boxes.add("script-error", app, "app %s" % wscript, dict(base, end="error"))
    codes, seen = boxes.run(wine, launch, timeout=300, watch_titles=(
        consts["APP_ERROR_TITLE"], STARTUP_ERROR_TITLE))
    res.check("no archive appended: fatal box, exit code 1",
              codes.get("no-archive") == 1
              and consts["APP_ERROR_TITLE"] in seen,
              "exit %s, boxes %r" % (codes.get("no-archive"), seen))
    res.check("failing start-up script: warning box, exit code 1",
              codes.get("script-error") == 1 and STARTUP_ERROR_TITLE in seen,
              "exit %s, boxes %r" % (codes.get("script-error"), seen))

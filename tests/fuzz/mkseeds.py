#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

Usage: mkseeds.py OUTDIR

Writes OUTDIR/TARGET/NAME for every target: small well-formed inputs
(archives of both layouts, paused archives, ZIPs, LZMA and deflate
streams, gzip files, command lines) and a few damaged ones, each framed as its
target reads its input (the leading option bytes first). The inputs are
made by the fixture generators of tests/fixtures, so they follow the
formats the tests already check. Then OUTDIR/stamp.
"""

import json
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import lzma_streams  # noqa: E402
import mkarchive  # noqa: E402
import mkzip  # noqa: E402

# member_fuzz's key and the key its structured inputs encipher with.
MEMBER_FUZZ_KEY = "fz"

TEXT = lzma_streams.tcl_text(6000)


def text(n, at=0):
    return TEXT[at:at + n].decode("latin-1")


# ------------------------------------------------------------ archives

def archive_bytes(desc):
    """The archive file mkarchive.py writes for desc, as bytes."""
    (prefix, base, body, size), _ = mkarchive.build(desc)
    return (prefix + b"\0" * (base - len(prefix)) + body)[:size]


def app_members(method="stored", enciphered=False):
    return [
        {"name": "boot.tcl", "data": text(300), "method": method,
         "enciphered": enciphered},
        {"name": "lib/app/pkgIndex.tcl", "data": text(120, 400),
         "method": method, "enciphered": enciphered, "mtime": 1356356758},
        {"name": "lib/app/x.tcl", "data": text(900, 600), "method": method,
         "enciphered": enciphered, "keepClear": True},
        {"name": "main.tcl", "data": text(200, 1600), "method": method},
    ]


def paused_members(method="stored"):
    return [
        {"name": "lib/tcl8.6/init.tcl", "data": text(400), "method": method},
        {"name": "boot.tcl", "data": text(80, 500), "method": method},
        {"name": "splash.tcl", "data": "wm withdraw .", "method": method},
        {"name": "main.tcl", "data": text(300, 700), "method": method},
        {"name": "lib/app/a.tcl", "data": text(100, 1100), "method": method},
    ]


def archive_descs():
    """(name, desc) for the archives the archive targets start from."""
    descs = []
    for layout in ("inline", "directory"):
        for method in ("stored", "deflate", "lzma"):
            descs.append(("%s-%s" % (layout, method),
                          {"layout": layout, "members": app_members(method)}))
        descs.append(("%s-paused" % layout,
                      {"layout": layout, "members": paused_members()}))
        descs.append(("%s-paused-twice" % layout, {
            "layout": layout, "members": paused_members("deflate")
            + [{"name": "splash.tcl", "data": "S2"},
               {"name": "late", "data": "L"}]}))
        descs.append(("%s-enciphered" % layout, {
            "layout": layout, "key": MEMBER_FUZZ_KEY,
            "members": app_members("deflate", True)}))
        descs.append(("%s-prefix-tail" % layout, {
            "layout": layout, "prefix": ["\x7fELF", {"size": 300, "seed": 3}],
            "tail": {"size": 200, "seed": 4},
            "members": app_members("stored")[:2]}))
        descs.append(("%s-empty" % layout, {"layout": layout}))
    descs += [
        ("paused-rest-malformed", {"members": [
            {"name": "a", "data": "A"}, {"name": "splash.tcl", "data": "S"},
            {"name": "b", "data": "B"}, {"name": "junk", "tag": "JUNK"}]}),
        ("paused-last", {"members": [
            {"name": "a", "data": "A"}, {"name": "splash.tcl", "data": "S"}]}),
        ("names", {"members": [
            {"name": "a/b/c/d.tcl", "data": "d"}, {"name": "A/B/e", "data": "e"},
            {"name": "./dot", "data": "."}, {"name": "../up", "data": "u"},
            {"name": "c:/drive", "data": "c"}, {"name": "a:b", "data": "ab"},
            {"name": "back\\slash", "data": "b"}, {"name": "x" * 128, "data": "x"},
            {"name": "caf\u00e9/\u65e5\u672c", "data": "u"},
            {"name": "dir/"}, {"name": "", "data": "empty name"}]}),
        ("version-00", {"version": "00", "members": app_members()[:2]}),
        ("directory-version-12", {"layout": "directory", "version": "12",
                                  "members": app_members("lzma")[:2]}),
        ("label", {"label": "built by the fuzz seeds",
                   "members": app_members()[:1]}),
        ("sizes-lie", {"members": [
            {"name": "big", "data": "abc", "size": 1 << 39},
            {"name": "short", "data": text(50), "method": "deflate",
             "size": 10},
            {"name": "lz", "data": text(500), "method": "lzma", "size": 600},
            {"name": "stored-past", "data": "s", "storedSize": 999999}]}),
        ("fields-raw", {"directoryOffset": "0x40", "members": [
            {"name": "m", "data": "m", "mtime": "-1", "size": "000000000001"},
            {"name": "n", "data": "n", "method_chars": "L?"}]}),
        ("flag-only", {"key": MEMBER_FUZZ_KEY, "members": [
            {"name": "clear", "data": "clear", "enciphered": True,
             "flag_only": True}]}),
        ("directory-offset-past", {"layout": "directory",
                                   "directoryOffset": 99999,
                                   "members": app_members()[:1]}),
        ("truncated", {"members": app_members("deflate"), "truncate": 700}),
        ("no-trailer", {"trailer": False, "members": app_members()[:1]}),
    ]
    return descs


def nested_archive():
    """An archive whose members are archives themselves."""
    inner = [archive_bytes(d) for n, d in archive_descs()
             if n in ("inline-deflate", "directory-lzma", "inline-paused")]
    return {"members": [
        {"name": "inner%d.cpsl" % i, "data": {"hex": b.hex()},
         "method": ("stored", "deflate", "lzma")[i]}
        for i, b in enumerate(inner)] + [{"name": "plain", "data": "p"}]}


# ---------------------------------------------------------------- ZIPs

def zip_descs():
    when = [2012, 12, 24, 13, 45, 58]
    members = [
        {"name": "lib/", "data": ""},
        {"name": "lib/a.tcl", "data": text(400), "method": "deflate"},
        {"name": "lib/b.tcl", "data": text(300, 500)},
        {"name": "main.tcl", "data": text(900, 1000), "method": "deflate",
         "date": [1999, 1, 2, 3, 4, 6]},
    ]
    return [
        ("app", {"members": members}),
        ("descriptor", {"members": [dict(m, descriptor=True) for m in
                                    members if not m["name"].endswith("/")]}),
        ("random", {"members": [
            {"name": "r", "data": {"size": 3000, "seed": 5},
             "method": "deflate"},
            {"name": "runs", "data": {"repeat": "ab", "count": 2000},
             "method": "deflate", "date": when}]}),
        ("names", {"members": [
            {"name": "a/b/c/d", "data": "d"}, {"name": "A/B/e", "data": "e"},
            {"name": "c:/x", "data": "x"}, {"name": "../up", "data": "u"},
            {"name": "d\u00e9j\u00e0", "data": "u"}, {"name": "empty", "data": ""}]}),
        ("empty", {"members": []}),
    ]


def zip_bytes(desc, damage=(), prefix=b""):
    raw, _ = mkzip.build(desc)
    for what in damage:
        raw = mkzip.damage(raw, what)
    return prefix + raw


# ----------------------------------------------------------- per target

def mount_seeds():
    seeds = []
    for i, (name, desc) in enumerate(archive_descs()):
        # Each archive alone, then with other options, looking at the
        # entries through Tcl too.
        data = archive_bytes(desc)
        seeds.append((name, bytes([0]) + data))
        seeds.append((name + "-flags", bytes([(9, 11, 13, 15)[i % 4]]) + data))
    return seeds


def member_seeds():
    seeds = []
    for i, (name, desc) in enumerate(archive_descs()):
        key = 1 if desc.get("key") == MEMBER_FUZZ_KEY else 0
        seeds.append((name, bytes([key | (4 if i % 3 == 0 else 0)])
                      + archive_bytes(desc)))
    nested = archive_bytes(nested_archive())
    seeds.append(("nested", bytes([2]) + nested))
    seeds.append(("nested-small-buffers", bytes([6]) + nested))

    # Structured inputs: method, flags (1 enciphered, 2 lie about the
    # size), length (two bytes), bytes; then flag and position of one
    # changed byte.
    def structured(members, change=None):
        out = bytearray([0x80])
        for method, fl, data in members:
            out += bytes([method, fl, len(data) & 0xFF, len(data) >> 8]) + data
        out += bytes([1, change & 0xFF, change >> 8]) if change is not None \
            else bytes([0, 0, 0])
        return bytes(out)

    every = [(0, 0, TEXT[:300]), (1, 0, TEXT[300:900]), (2, 0, TEXT[900:2000])]
    seeds += [
        ("structured", structured(every)),
        ("structured-enciphered",
         bytes([0x81]) + structured([(m, 1, d) for m, _, d in every])[1:]),
        ("structured-size-lies", structured([(m, 2, d) for m, _, d in every])),
        ("structured-changed", structured(every, 256 + 5 + 40)),
        ("structured-small-buffers",
         bytes([0x84]) + structured([(2, 0, TEXT[:3000])])[1:]),
    ]
    return seeds


def inspector_seeds():
    seeds = []
    for name, desc in archive_descs():
        # As it is: the first byte is the file's (a multiple of 3 keeps it
        # so), here one byte of executable before the archive.
        seeds.append((name, archive_bytes(dict(desc, prefix=["\0"] + (
            [desc["prefix"]] if "prefix" in desc else [])))))
        # Records only: the target appends the trailer of the layout with
        # the directory offset of the next two bytes.
        if desc.get("trailer", True) and "tail" not in desc and \
                "truncate" not in desc and "directoryOffset" not in desc:
            (_, _, body, _), summary = mkarchive.build(dict(desc, trailer=False))
            offset = summary["directory"]
            mode = 2 if desc.get("layout") == "directory" else 1
            seeds.append((name + "-records", bytes(
                [mode, offset >> 8 & 0xFF, offset & 0xFF]) + body))
    return seeds


def zipfs_seeds():
    seeds = []
    for i, (name, desc) in enumerate(zip_descs()):
        seeds.append((name, bytes([i % 8]) + zip_bytes(desc)))
        seeds.append((name + "-walk", bytes([32 | 1]) + zip_bytes(desc)))
    app = zip_descs()[0][1]
    for i, what in enumerate(["comment", "cd_size_past", "cd_signature",
                              "local_signature", "offset_past", "csize_past",
                              "count_more", "name_past", "local_extra_past"]):
        seeds.append(("app-" + what, bytes([4 * (i & 1)])
                      + zip_bytes(app, [what])))
    seeds.append(("app-prefix", bytes([32 | 1]) + zip_bytes(
        app, prefix=b"\x7fELF" + random.Random(6).randbytes(200))))
    # Built by the target itself: the bytes as a stored and a deflated
    # member, then perhaps one byte flipped.
    seeds.append(("built", bytes([8]) + TEXT[:2000]))
    seeds.append(("built-flip", bytes([8 | 16 | 4, 9]) + TEXT[:2000]))
    return seeds


def lzma_seeds():
    small = [
        ("text-eopm", lzma_streams.alone_stream(TEXT[:3000], 4096, 3, 0, 2)),
        ("text-raw", lzma_streams.raw_stream(TEXT[:3000], 4096, 3, 0, 2)),
        ("mixed-lc0-lp2-pb0", lzma_streams.raw_stream(
            lzma_streams.mixed(4000, 2), 65536, 0, 2, 0)),
        ("mixed-lc4-pb4", lzma_streams.alone_stream(
            lzma_streams.mixed(4000, 3), 65536, 4, 0, 4)),
        ("random", lzma_streams.alone_stream(
            lzma_streams.random_bytes(1500, 1), 4096, 3, 0, 2)),
        ("runs", lzma_streams.raw_stream(b"a" * 5000 + b"b" * 3 + b"a" * 700,
                                         4096, 3, 0, 2)),
        ("one-byte", lzma_streams.alone_stream(b"Q", 4096, 3, 0, 2)),
        ("empty", lzma_streams.alone_stream(b"", 4096, 3, 0, 2)),
    ]
    small += [(name, stream) for name, _, _, stream, _ in
              lzma_streams.crafted()]
    # Chunk sizes: the whole stream at once, and small stretches.
    return [(name + "-" + str(i), bytes(chunks) + stream)
            for name, stream in small
            for i, chunks in enumerate(((63, 255), (0, 3)))]


def lzma_diff_seeds():
    plains = [("text", TEXT[:4000]), ("mixed", lzma_streams.mixed(3000, 4)),
              ("random", lzma_streams.random_bytes(600, 5)),
              ("runs", b"x" * 3000 + b"yz" * 300), ("one", b"Q"), ("empty", b"")]
    seeds = []
    for i, (name, plain) in enumerate(plains):
        for j in range(3):
            k = 3 * i + j
            # properties, dictionary | preset << 2 | end marker << 6,
            # input and output stretches
            header = bytes([k % 10, (k % 4) | ((k * 3) % 10) << 2
                            | (k & 1) << 6, (7 * k) % 97, (31 * k) % 256])
            seeds.append(("%s-%d" % (name, j), header + plain))
    return seeds


def zlibdata_seeds():
    def deflate(data, level=6, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY,
                zdict=None):
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy,
                             **({"zdict": zdict} if zdict else {}))
        return c.compress(data) + c.flush()

    seeds = []
    for raw in (0, 1):
        wbits = -15 if raw else 15
        kind = "inflate" if raw else "decompress"
        streams = [
            ("text", deflate(TEXT[:4000], 6, wbits)),
            ("stored", deflate(TEXT[:1000], 0, wbits)),
            ("fixed", deflate(TEXT[:1000], 6, wbits, zlib.Z_FIXED)),
            ("huffman", deflate(TEXT[:1000], 6, wbits, zlib.Z_HUFFMAN_ONLY)),
            ("runs", deflate(b"a" * 20000, 9, wbits, zlib.Z_RLE)),
            ("empty", deflate(b"", 6, wbits)),
            ("trailing", deflate(b"abc", 6, wbits) + b"garbage"),
            ("cut", deflate(TEXT[:2000], 6, wbits)[:300]),
        ]
        if not raw:
            streams.append(("dictionary", deflate(TEXT[:500], 6, wbits,
                                                  zdict=TEXT[:100])))
        for i, (name, stream) in enumerate(streams):
            # initial output sizes of 1, 98 and 6112 bytes
            initial = (0, 1, 63)[i % 3]
            seeds.append(("%s-%s" % (kind, name),
                          bytes([raw | initial << 2]) + stream))
        # Built by the target: compressed, cut to a fraction, one byte
        # changed.
        seeds.append((kind + "-built", bytes([raw | 2, 255, 0, 0])
                      + TEXT[:3000]))
        seeds.append((kind + "-built-damaged", bytes([raw | 2 | 4, 200, 77, 1])
                      + TEXT[:3000]))
    return seeds


def cmdline_seeds():
    lines = [
        ["capsule", "-encoding", "utf-8", "script.tcl", "a b"],
        ["app", "", "two  spaces", "\ttab", "new\nline"],
        ["q", "a\"b", "\"quoted\"", "\\\"", "\"\""],
        ["back", "c:\\dir\\", "\\\\server\\share", "a\\\\\"b", "end\\"],
        ["caf\u00e9", "\u65e5\u672c\u8a9e", "\U0001F600 smile", "\u00ff"],
        ["-f", "file.tcl", "-display", ":0", "--", "-name", "x"],
    ]
    seeds = [("words%d" % i, b"\0".join(w.encode("utf-8") for w in words))
             for i, words in enumerate(lines)]
    # Raw command lines (the part before the first NUL is split as is).
    raw = [b'prog "a b" c\\"d e\\\\"f g" \\\\\\"h',
           b'"unterminated \\\\ quote',
           b'  leading\t and trailing \t ',
           b'a""b """"c """ d\\\\\\\\" e',
           b"\xff\xfe invalid \xc3( utf-8 \xed\xa0\x80"]
    seeds += [("line%d" % i, line) for i, line in enumerate(raw)]
    # UTF-16 units: a surrogate pair, a lone surrogate.
    seeds.append(("utf16", "x\U0001F600y".encode("utf-16-le")
                  + b"\x00\xd8a\x00"))
    return seeds


def gunzip_seeds():
    def member(data, flags=0, extra=b"", name=b"", comment=b"", level=6):
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        body = c.compress(data) + c.flush()
        header = bytes([0x1F, 0x8B, 8, flags]) + b"\0\0\0\0\0\3"
        if flags & 4:
            header += struct.pack("<H", len(extra)) + extra
        if flags & 8:
            header += name + b"\0"
        if flags & 16:
            header += comment + b"\0"
        if flags & 2:
            header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
        return header + body + struct.pack(
            "<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)

    one = member(TEXT[:3000])
    return [
        ("member", one),
        ("members", one + member(b"", level=0) + member(TEXT[3000:4000], 9)),
        ("header-fields", member(TEXT[:500], 2 | 4 | 8 | 16, b"xy\2\0ab",
                                 b"name.tcl", b"a comment")),
        ("junk-after", one + b"junk"),
        ("cut", one[:len(one) // 2]),
        ("crc-wrong", one[:-8] + b"\0\0\0\0" + one[-4:]),
        ("plain", TEXT[:700]),
        ("one-byte", b"\x1f"),
        # Built by the target: one member, two, junk after; cut or changed.
        ("built", bytes([1, 255, 0, 0]) + TEXT[:2000]),
        ("built-two-junk", bytes([1 | 2 | 4, 255, 0, 0]) + TEXT[:2000]),
        ("built-cut", bytes([1, 128, 0, 0]) + TEXT[:2000]),
        ("built-changed", bytes([3, 255, 90, 0x10]) + TEXT[:2000]),
    ]


def dll_version_seeds():
    return [("windows", b"5.1.2600.5512 (xpsp.080413-2105)"),
            ("linux", b"1.2.13"), ("one", b"7"), ("dots", b"..6..0."),
            ("wide", b"4294967296.65536"), ("empty", b"")]


TARGETS = {
    "mount_fuzz": mount_seeds,
    "member_fuzz": member_seeds,
    "inspector_fuzz": inspector_seeds,
    "zipfs_fuzz": zipfs_seeds,
    "lzma_fuzz": lzma_seeds,
    "lzma_diff_fuzz": lzma_diff_seeds,
    "zlibdata_fuzz": zlibdata_seeds,
    "cmdline_fuzz": cmdline_seeds,
    "gunzip_fuzz": gunzip_seeds,
    "dll_version_fuzz": dll_version_seeds,
}


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    out = argv[1]
    for target, make in TARGETS.items():
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for old in os.listdir(d):
            os.remove(os.path.join(d, old))
        for name, data in make():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    with open(os.path.join(out, "stamp"), "w") as f:
        json.dump(sorted(TARGETS), f)


if __name__ == "__main__":
    main(sys.argv)

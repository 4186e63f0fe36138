// Archive format primitives: numbers as text, trailer finding through an
// in-memory source, the record walk's checks, and RC4.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archivefs/format.h"
#include "archivefs/rc4.h"

namespace {

// Backs an ArchiveSource with bytes in memory. The counter goes up on each MemReadAt call, also on
// one that fails or finds the end, so a test can tell how many reads a walk cost.
struct MemFile {
    std::string bytes;
    int reads = 0;
};

Tcl_WideInt MemSize(void *cd) { return (Tcl_WideInt) ((MemFile *) cd)->bytes.size(); }

// Reads like a file: a request that crosses the end is shortened. At offset 900 of 1000 bytes,
// asking for 256 copies 100 and returns 100; at or past the end it returns 0.
long long MemReadAt(void *cd, Tcl_WideInt off, void *buf, std::size_t len) {
    const std::string &b = ((MemFile *) cd)->bytes;
    ((MemFile *) cd)->reads++;
    // The sign is tested before the cast to size_t, which would turn a negative offset into a huge
    // one and report it as end of file instead of an error.
    if (off < 0) return -1;
    if ((std::size_t) off >= b.size()) return 0;
    std::size_t n = std::min(len, b.size() - (std::size_t) off);
    std::memcpy(buf, b.data() + off, n);
    return (long long) n;
}

// The source holds a pointer to f, not a copy, so f must outlive every use of the source.
ArchiveSource Source(MemFile &f) { return ArchiveSource{&f, MemSize, MemReadAt}; }

// Builds a trailer whose unset fields are NUL. Exactly 4 bytes of magic and 2 of version are
// copied, without a terminator. Passing ARCHIVE_MARKER as magic gives a trailer to be found by its
// marker.
std::string Trailer(const char *version, uint64_t dirOffset, const char *magic = ARCHIVE_MAGIC) {
    ArchiveTrailer t;
    std::memset(&t, 0, sizeof(t));
    std::memcpy(t.magic, magic, 4);
    std::memcpy(t.version, version, 2);
    ArchiveFormatNumber(t.directoryOffset, sizeof(t.directoryOffset), dirOffset);
    return std::string((const char *) &t, sizeof(t));
}

// Builds a record header alone; the caller appends the data. dataOffset is an absolute file
// position for the directory layout, and stays 0 for the inline one, where the data follows its
// record.
std::string Record(const char *name, uint64_t size, uint64_t stored, uint64_t dataOffset = 0) {
    ArchiveRecord r;
    std::memset(&r, 0, sizeof(r));
    std::memcpy(r.tag, "FILE", 4);
    std::memcpy(r.method, "00", 2);
    std::strncpy(r.name, name, sizeof(r.name));
    ArchiveFormatNumber(r.size, sizeof(r.size), size);
    ArchiveFormatNumber(r.storedSize, sizeof(r.storedSize), stored);
    ArchiveFormatNumber(r.dataOffset, sizeof(r.dataOffset), dataOffset);
    return std::string((const char *) &r, sizeof(r));
}

TEST(ArchiveNumber, ParsesWithBaseDetectionAndClamp) {
    // width is the number of bytes the parser may look at, not the length of the text. The prefix
    // picks the base: "0100" is 64 and "0x40" is 4 * 16 = 64.
    struct Case { const char *field; std::size_t width; uint64_t want; } cases[] = {
        {"100", 12, 100},
        {"0100", 12, 64},                 // octal
        {"0x40", 12, 64},                 // hexadecimal
        {"0X40", 12, 64},
        {"  42", 12, 42},                 // leading blanks
        {"12abc", 12, 12},                // stops at first non-digit
        {"", 12, 0},                      // no digits
        {"abc", 12, 0},
        {"99999999999", 12, 99999999999ULL},
        {"123456789012", 12, 123456789012ULL},  // 12 digits, no NUL in field
        {"999999999999999999999999", 24, UINT64_MAX}, // overflow clamps
        {"9999999999999999999", 24, 9999999999999999999ULL},  // 19 digits
        {"18446744073709551615", 24, UINT64_MAX},      // 20 digits, fits
        {"18446744073709551614", 24, UINT64_MAX - 1},
        {"18446744073709551616", 24, UINT64_MAX},      // 20 digits, over
        {"7 8", 12, 7},
    };
    for (const Case &c : cases) {
        // The buffer is exactly width bytes, NUL-filled. Shorter text is thus terminated, while
        // twelve digits in a field of 12 leave no NUL, and only the width can stop the parser.
        std::vector<char> field(c.width, '\0');
        std::memcpy(field.data(), c.field, std::min(std::strlen(c.field), c.width));
        EXPECT_EQ(ArchiveParseNumber(field.data(), c.width), c.want) << c.field;
    }
}

TEST(ArchiveNumber, FieldWithoutNulDoesNotRunIntoNextField) {
    // size field full of digits, followed by storedSize digits: only 12 count.
    char two[24];
    std::memcpy(two, "111111111111222222222222", 24);
    EXPECT_EQ(ArchiveParseNumber(two, 12), 111111111111ULL);
}

TEST(ArchiveNumber, FormatWritesPlainDecimalOrRefuses) {
    char field[12];
    ASSERT_TRUE(ArchiveFormatNumber(field, sizeof(field), 0));
    EXPECT_STREQ(field, "0");
    ASSERT_TRUE(ArchiveFormatNumber(field, sizeof(field), 99999999999ULL));
    EXPECT_EQ(ArchiveParseNumber(field, sizeof(field)), 99999999999ULL);
    // Formatting keeps room for the NUL: 11 digits fit in 12 bytes, 12 digits are refused. The
    // parser is more lenient and accepts a field filled with 12 digits.
    EXPECT_FALSE(ArchiveFormatNumber(field, sizeof(field), 100000000000ULL));
}

TEST(ArchiveRecordName, NameRules) {
    ArchiveRecord r;
    std::memset(&r, 0, sizeof(r));
    std::memset(r.name, 'a', sizeof(r.name));
    std::memcpy(r.size, "123", 3);
    EXPECT_EQ(ArchiveNameLength(r), 128u);  // no NUL: ends at the field's end

    std::memset(r.name, 0, sizeof(r.name));
    std::memcpy(r.name, PAUSE_MEMBER_NAME, std::strlen(PAUSE_MEMBER_NAME));
    EXPECT_TRUE(ArchiveIsPauseMember(r));
    // Overwrites the NUL that ended the name, so a comparison of the leading characters alone
    // would still match. The end of the name has to be checked too.
    r.name[std::strlen(PAUSE_MEMBER_NAME)] = 'x';  // look-alike
    EXPECT_FALSE(ArchiveIsPauseMember(r));
}

TEST(ArchiveTrailer, Finding) {
    const std::string junk(20000, 'j');
    // 256 bytes of record, 1 of data and 256 of trailer make 513 bytes, so the first case expects
    // the trailer at 513 - 256 = 257.
    const std::string archive = Record("a", 1, 1) + "x" + Trailer("01", 0);
    std::string marker = ARCHIVE_MARKER;
    // offset and viaMarker are compared only when want is 1; in the other rows their zeros mean
    // nothing.
    struct Case {
        const char *what;
        std::string bytes;
        int want;
        Tcl_WideInt offset;
        int viaMarker;
    } cases[] = {
        {"trailer last", archive, 1, (Tcl_WideInt) archive.size() - 256, 0},
        {"shorter than a trailer", std::string(100, 'x'), 0, 0, 0},
        {"small file without magic", std::string(1000, 'x'), 0, 0, 0},
        {"no marker in window", junk, 0, 0, 0},
        {"foreign tail, marker", junk + Trailer("02", 7, ARCHIVE_MARKER) + std::string(300, 't'),
         1, (Tcl_WideInt) junk.size(), 1},
        {"marker twice: first wins", junk + marker + std::string(50, 'm') + marker + std::string(400, 't'),
         1, (Tcl_WideInt) junk.size(), 1},
        {"marker at the window's end", junk + marker, 1, (Tcl_WideInt) junk.size(), 1},
    };
    for (Case &c : cases) {
        MemFile f{c.bytes};
        ArchiveTrailerInfo info;
        int rc = ArchiveFindTrailer(Source(f), &info);
        EXPECT_EQ(rc, c.want) << c.what;
        if (rc == 1) {
            EXPECT_EQ(info.trailerOffset, c.offset) << c.what;
            EXPECT_EQ(info.viaMarker, c.viaMarker) << c.what;
        }
    }
    // A marker-found trailer cut by the end of the file reads NUL beyond it.
    MemFile cut{junk + marker};
    // Left uninitialised on purpose of the check below: the file ends with the marker, so the NUL
    // in directoryOffset has to be put there by ArchiveFindTrailer.
    ArchiveTrailerInfo info;
    ASSERT_EQ(ArchiveFindTrailer(Source(cut), &info), 1);
    EXPECT_EQ(info.trailer.directoryOffset[0], '\0');
}

// Walks a whole archive, through blocks of blockSize when not 0; returns
// the names, or "!" + the failing code. *walkReads: the source's reads
// during the walk.
std::vector<std::string> Walk(const std::string &bytes, std::size_t blockSize = 0,
                              int *walkReads = nullptr) {
    MemFile f{bytes};
    ArchiveSource src = Source(f);
    ArchiveTrailerInfo info;
    std::vector<std::string> out;
    if (ArchiveFindTrailer(src, &info) != 1) return {"!notrailer"};
    ArchiveBlockReader reader;
    // The trailer has been found through the plain source by now, so only the walk goes through
    // blocks. src is given to the reader before it is replaced by the reader's own source; the
    // reads still end up in f.
    if (blockSize > 0) {
        ArchiveBlockReaderInit(&reader, src, blockSize);
        src = ArchiveBlockSource(&reader);
    }
    // Drops the reads spent on finding the trailer, so that the count covers the walk alone.
    f.reads = 0;
    // The destructor stores the count on whichever return leaves the loop. It refers to f, which
    // is declared earlier and therefore destroyed later.
    struct Count {
        MemFile &f; int *out;
        ~Count() { if (out) *out = f.reads; }
    } count{f, walkReads};
    ArchiveWalk walk;
    ArchiveWalkBegin(&walk, src, info);
    ArchiveRecord rec;
    for (;;) {
        ArchiveWalkResult r = ArchiveWalkNext(&walk, &rec);
        if (r == ARCHIVE_WALK_END) return out;
        // The code goes after the names already collected, so a caller sees how far the walk got
        // as well as why it stopped.
        if (r != ARCHIVE_WALK_RECORD) { out.push_back("!" + std::to_string((int) r)); return out; }
        out.push_back(std::string(rec.name, ArchiveNameLength(rec)) + "@" +
                      std::to_string(walk.dataOffset) + "+" + std::to_string(walk.storedSize));
    }
}

TEST(ArchiveWalk, Layouts) {
    const std::string prefix(1000, 'p');   // an "executable" before the archive
    // Inline: records followed by their data.
    std::string inl = prefix + Record("a", 3, 3) + "AAA" + Record("b", 0, 0);
    inl += Trailer("01", prefix.size());
    // The first record starts at 1000, its data at 1000 + 256 = 1256. Three bytes of data end at
    // 1259, where the next record starts, giving 1259 + 256 = 1515 even for an empty member.
    EXPECT_EQ(Walk(inl), (std::vector<std::string>{"a@1256+3", "b@1515+0"}));

    // Directory: data first, then records, then trailer (version 02).
    std::string dir = prefix + "AAABB";
    // 1000 bytes of prefix and 5 of data put the first record at 1005; the trailer must name this
    // position, not that of the data.
    std::size_t dirOffset = dir.size();
    dir += Record("a", 3, 3, 1000) + Record("b", 2, 2, 1003) + Trailer("02", dirOffset);
    EXPECT_EQ(Walk(dir), (std::vector<std::string>{"a@1000+3", "b@1003+2"}));

    // Versions other than ?2 select the inline layout.
    for (const char *v : {"00", "  ", "01", "21"}) {
        std::string a = Record("x", 1, 1) + "X" + Trailer(v, 0);
        EXPECT_EQ(Walk(a), (std::vector<std::string>{"x@256+1"})) << v;
    }
}

TEST(ArchiveWalk, MalformedArchives) {
    const std::string prefix(1000, 'p');
    // In the last case the 200 bytes would end at 256 + 200 = 456, inside the 512-byte file but
    // past the trailer's start at 256. A check against the file size alone would let it pass.
    struct Case { const char *what; std::string bytes; } cases[] = {
        // Wrong directory offset: walk starts at 0, which is the prefix.
        {"appended, bad directory offset", prefix + Record("a", 1, 1) + "A" + Trailer("01", 5)},
        {"stored size beyond the file", Record("a", 1, 1000000) + Trailer("01", 0)},
        {"data offset beyond the file", Record("a", 1, 1, 999999) + Trailer("02", 0)},
        {"garbage between records", Record("a", 1, 1) + "A" + std::string(256, 'g') + Trailer("01", 0)},
        {"inline data overruns the trailer", Record("a", 1, 200) + Trailer("01", 0)},
    };
    for (Case &c : cases) {
        std::vector<std::string> names = Walk(c.bytes);
        ASSERT_FALSE(names.empty()) << c.what;
        // Only the last entry is compared, since valid records may come first: the garbage case
        // lists its first member before it fails.
        EXPECT_EQ(names.back(), "!-1") << c.what;
    }
    // A wrong offset is fine when the first record opens the file.
    EXPECT_EQ(Walk(Record("a", 1, 1) + "A" + Trailer("01", 77)),
              (std::vector<std::string>{"a@256+1"}));
}

// Reading in blocks changes nothing a walk finds, whatever the block size
// (records straddling a block's end, blocks cut by the end of the file),
// and records that lie back to back cost one read a block.
TEST(ArchiveBlockReader, WalksAsDirectReads) {
    const std::string prefix(1000, 'p');
    std::string dir = prefix, records, inl;
    for (int i = 0; i < 40; i++) {
        std::string name = "d/f" + std::to_string(i);
        dir += std::string(i, 'x');
        // The member's data was just appended, so it starts i bytes before the end. For i = 3 that
        // is 1006 - 3 = 1003. Growing sizes, with an empty member first, also shift the inline
        // records against the block boundaries.
        records += Record(name.c_str(), i, i, dir.size() - i);
        inl += Record(name.c_str(), i, i) + std::string(i, 'y');
    }
    std::size_t dirOffset = dir.size();
    dir += records + Trailer("02", dirOffset);
    inl = prefix + inl + Trailer("01", prefix.size());
    // Besides the two good layouts, archives that fail and one with a wrong offset are walked, so
    // errors and the fallback to offset 0 must also come out the same through blocks.
    const std::string archives[] = {
        dir, inl,
        Record("a", 1, 1) + "A" + std::string(256, 'g') + Trailer("01", 0),
        Record("a", 1, 1) + "A" + Trailer("01", 77),
        Record("a", 1, 200) + Trailer("01", 0),
    };
    for (const std::string &a : archives) {
        std::vector<std::string> direct = Walk(a);
        // 255, 256 and 300 lie just below, at and above the size of a record; 65536 is larger than
        // these archives.
        for (std::size_t block : {1, 255, 256, 300, 1000, 4096, 65536}) {
            EXPECT_EQ(Walk(a, block), direct) << "block " << block;
        }
    }
    int direct = 0, blocked = 0;
    EXPECT_EQ(Walk(dir, 0, &direct).size(), 40u);
    EXPECT_EQ(Walk(dir, 65536, &blocked).size(), 40u);
    EXPECT_EQ(direct, 42);   // the first record twice, 40 records, the trailer
    // Records and trailer take 41 * 256 = 10496 bytes in one run, which a single block of 65536
    // holds.
    EXPECT_EQ(blocked, 1);
}

// Writes upper-case digits, high half of the byte first, to match the spelling of the expected
// ciphers.
std::string Hex(const unsigned char *p, std::size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; i++) { s += d[p[i] >> 4]; s += d[p[i] & 15]; }
    return s;
}

TEST(Rc4, PublishedVectors) {
    struct Case { const char *key, *plain, *cipher; } cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (const Case &c : cases) {
        Rc4State st;
        Rc4InitBytes((const unsigned char *) c.key, std::strlen(c.key), &st);
        // Rc4Crypt works in place, so the plain text is copied into a string that may be
        // overwritten.
        std::string data = c.plain;
        Rc4Crypt(&st, (unsigned char *) data.data(), (long long) data.size());
        EXPECT_EQ(Hex((const unsigned char *) data.data(), data.size()), c.cipher) << c.key;
    }
}

TEST(Rc4, SplitCallsLongKeysAndRoundTrip) {
    std::string key300(300, '\0');
    // The values wrap modulo 256 and include zero bytes, at 0 and 256, so the key's length has to
    // be passed and cannot be taken from a terminator.
    for (int i = 0; i < 300; i++) key300[i] = (char) (i * 7);
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); i++) data[i] = (unsigned char) i;

    Rc4State whole, split, first256;
    Rc4InitBytes((const unsigned char *) key300.data(), 300, &whole);
    Rc4InitBytes((const unsigned char *) key300.data(), 300, &split);
    // The RC4 key schedule takes 256 steps, one key byte each, so bytes from 256 on have no effect
    // and this state must equal that of the 300-byte key.
    Rc4InitBytes((const unsigned char *) key300.data(), 256, &first256);
    std::vector<unsigned char> a = data, b = data, c = data;
    Rc4Crypt(&whole, a.data(), (long long) a.size());
    Rc4Crypt(&split, b.data(), 0);          // length 0 changes nothing
    Rc4Crypt(&split, b.data(), 333);
    // Continues with the state the first 333 bytes left behind. Were the keystream to start over
    // here, b would differ from a in the remaining 667 bytes.
    Rc4Crypt(&split, b.data() + 333, (long long) b.size() - 333);
    Rc4Crypt(&first256, c.data(), (long long) c.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);

    // Decrypting is the same XOR with the same keystream, which needs a newly keyed state: whole
    // has already advanced by 1000 bytes.
    Rc4State again;
    Rc4InitBytes((const unsigned char *) key300.data(), 300, &again);
    Rc4Crypt(&again, a.data(), (long long) a.size());
    EXPECT_EQ(a, data);
}

}  // namespace

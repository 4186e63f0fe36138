// Mounting and unmounting archives: what the entry and mount tables hold
// after mounts of generated archives (tests/fixtures/mkarchive.py) in both
// layouts and their variants, paused and resumed mounts, shared and nested
// mount points, failures, and unmounts in either order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archivefs/archivefs.h"
#include "archivefs/mount.h"
#include "constants.h"

namespace {

// One interpreter serves the whole suite, and the entry and mount tables are globals that outlive
// a test. A test must therefore unmount what it mounted, or later key and mount counts at the same
// path will be off.
Tcl_Interp *interp;
std::string tmpDir;

// Setup runs once for the suite and nothing is cleaned up between tests. Isolation comes from each
// test using its own mount points and archive names and unmounting at its end.
class Mount : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Tcl has to be initialized by this call before the first interpreter is created.
        Tcl_FindExecutable(nullptr);
        interp = Tcl_CreateInterp();
        const char *tmp = std::getenv("CAPSULE_TEST_TMP");
        tmpDir = tmp ? tmp : "/tmp/capsule-mount-test";
        // Tcl's file mkdir creates missing parents and accepts a directory that already exists, so
        // a rerun works. The braces keep a path with spaces as one word.
        std::string cmd = "file mkdir {" + tmpDir + "}";
        ASSERT_EQ(Tcl_Eval(interp, cmd.c_str()), TCL_OK);
    }
};

// Writes an archive from a JSON description; returns its path.
std::string Make(const std::string &name, const std::string &json) {
    std::string path = tmpDir + "/" + name;
    std::string desc = path + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // description before the generator opens it.
    std::ofstream(desc) << json;
    // The single quotes let paths contain spaces, but a path with a single quote in it would break
    // the command.
    std::string cmd = "python3 '" CAPSULE_SOURCE_DIR "/tests/fixtures/mkarchive.py' '"
            + path + "' '@" + desc + "' > /dev/null";
    // This is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value. After a generator failure the path is still returned, and the caller's mount then
    // fails as well.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << json;
    return path;
}

// The result is cleared first, so that Result() afterwards shows only what this mount left. Tests
// of a result that must be preserved call ArchiveMount directly instead.
int DoMount(const std::string &archive, const char *mountPoint) {
    Tcl_ResetResult(interp);
    return ArchiveMount(interp, archive.c_str(), mountPoint);
}

std::string Result() { return Tcl_GetStringResult(interp); }

// The key is looked up exactly as given, so callers pass the folded form: after mounting "/Pause",
// the entry is at "/pause/a". The result is null for an absent key, and the pointer is borrowed; a
// test that needs it after an unmount has to retain the entry.
ArchiveEntry *Entry(const std::string &key) {
    Tcl_HashEntry *h = Tcl_FindHashEntry(&archiveFileTable, key.c_str());
    return h ? (ArchiveEntry *) Tcl_GetHashValue(h) : nullptr;
}

std::string Name(const ArchiveEntry *e) { return e->name; }

// The full path of an entry from its parent chain, as the filesystem's
// normalized path is made: a parentless entry's name is its full path.
std::string FullPath(const ArchiveEntry *e) {
    // The recursion ends at the parentless entry, whose name already starts with a slash. For y in
    // lib in sub below a mount at /o it builds "/o", "/o/sub", "/o/sub/lib" and then
    // "/o/sub/lib/y".
    return e->parent ? FullPath(e->parent) + "/" + Name(e) : Name(e);
}

// The bytes of a file at an offset (64-bit).
std::string ReadAt(const std::string &path, Tcl_WideInt offset, std::size_t n) {
    std::ifstream f(path, std::ios::binary);
    f.seekg((std::streamoff) offset);
    std::string s(n, '\0');
    f.read(&s[0], (std::streamsize) n);
    // A read cut short by the end of the file returns a shorter string rather than one padded with
    // NULs, so comparing it with the expected data fails.
    s.resize((std::size_t) f.gcount());
    return s;
}

// Every key of the file table at or below the mount key.
std::vector<std::string> KeysUnder(const std::string &mount) {
    std::vector<std::string> keys;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&archiveFileTable, &search); h;
         h = Tcl_NextHashEntry(&search)) {
        std::string k = (const char *) Tcl_GetHashKey(&archiveFileTable, h);
        // The added slash keeps siblings apart: "/lay1" must not collect "/lay10/a". Searching
        // backwards from position 0 can match only at the start of the key.
        if (k == mount || k.rfind(mount + "/", 0) == 0) keys.push_back(k);
    }
    return keys;
}

// Several archives may be mounted at one point, so the whole table is walked and matches are
// counted. The argument is compared with the stored mount point as text and has to be in folded
// form.
int MountsAt(const std::string &mountKey) {
    int n = 0;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&archiveMountTable, &search); h;
         h = Tcl_NextHashEntry(&search)) {
        ArchiveInfo *info = (ArchiveInfo *) Tcl_GetHashValue(h);
        n += mountKey == Tcl_GetString(info->mountPoint);
    }
    return n;
}

// Checks a member against the archive file itself: the bytes are read at the entry's data offset,
// so a wrong offset shows even when the sizes agree. Where two archives hold the same name, the
// path and data passed here tell which one won. It fits only members stored at their full size, as
// both sizes must equal the data's length.
void ExpectMember(const std::string &archive, const std::string &key,
                  const std::string &data) {
    ArchiveEntry *e = Entry(key);
    // A fatal assertion leaves only this helper, which avoids the null dereference below; the
    // calling test goes on.
    ASSERT_NE(e, nullptr) << key;
    EXPECT_FALSE(e->isDirectory) << key;
    EXPECT_EQ(e->size, (Tcl_WideInt) data.size()) << key;
    EXPECT_EQ(e->storedSize, (Tcl_WideInt) data.size()) << key;
    EXPECT_EQ(ReadAt(archive, e->dataOffset, data.size()), data) << key;
}

void ExpectDirectory(const std::string &key) {
    ArchiveEntry *e = Entry(key);
    ASSERT_NE(e, nullptr) << key;
    EXPECT_TRUE(e->isDirectory) << key;
    EXPECT_EQ(e->size, 0);
}

// Unmounts; unless other mounts lie inside, nothing may remain below it.
void Unmount(const char *mountPoint, bool nothingLeft = true) {
    // A plain expectation lets the check for leftover keys run even if the unmount reports an
    // error.
    EXPECT_EQ(ArchiveUnmount(interp, mountPoint), TCL_OK) << mountPoint;
    if (nothingLeft) {
        // KeysUnder takes the mount point as spelled here and does not fold it.
        EXPECT_TRUE(KeysUnder(mountPoint).empty()) << mountPoint;
    }
}

// Must stay equal to the data of mid.bin in the description below, 15000 times the letter m.
const std::string kMid(15000, 'm');
// A fragment of a JSON object without its braces: a case's own settings go in front of it and the
// braces are added around both. Once mounted it gives five keys: the mount point, a, a/b.tcl,
// small.txt and mid.bin.
const char kMembers[] = R"("members": [
    {"name": "a/b.tcl", "data": "hello"},
    {"name": "small.txt", "data": {"repeat": "s", "count": 200}},
    {"name": "mid.bin", "data": {"repeat": "m", "count": 15000}}])";

// ---------------------------------------------------------------- layouts

TEST_F(Mount, LayoutsAndTrailerPlacement) {
    // The message is compared only when the mount fails, so cases expected to succeed leave it
    // null.
    struct Case {
        const char *label, *desc;
        int code;
        const char *message;
    } cases[] = {
        {"inline 01", R"("version": "01")", TCL_OK, nullptr},
        {"inline 00", R"("version": "00")", TCL_OK, nullptr},
        {"inline blanks", R"("version": "  ")", TCL_OK, nullptr},
        {"directory 02", R"("layout": "directory")", TCL_OK, nullptr},
        {"directory 12", R"("layout": "directory", "version": "12")", TCL_OK, nullptr},
        {"inline after prefix", R"("prefix": {"size": 3000})", TCL_OK, nullptr},
        {"directory after prefix", R"("layout": "directory", "prefix": {"size": 3000})",
         TCL_OK, nullptr},
        {"marker, foreign tail",
         R"("layout": "directory", "prefix": {"size": 3000}, "tail": {"size": 5000})",
         TCL_OK, nullptr},
        {"marker twice, nearer wins",
         R"("layout": "directory", "prefix": {"size": 300},
            "tail": [{"size": 100}, "CPSL02", {"size": 100}])", TCL_OK, nullptr},
        {"tail at the window's edge",
         R"("layout": "directory", "tail": {"size": 16128})", TCL_OK, nullptr},
        {"trailer last beats a marker in the window",
         R"("prefix": [{"size": 100}, "CPSL02", {"size": 100}])", TCL_OK, nullptr},
        {"tail one past the window",
         R"("layout": "directory", "tail": {"size": 16129})", TCL_ERROR,
         ARCHIVE_NO_ARCHIVE_MSG},
        {"inline trailer is no marker",
         R"("prefix": {"size": 300}, "tail": {"size": 1000})", TCL_ERROR,
         ARCHIVE_NO_ARCHIVE_MSG},
        {"under 16 KiB with tail", R"("layout": "directory", "tail": "xyz")", TCL_ERROR,
         ARCHIVE_NO_ARCHIVE_MSG},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The mount point takes the number before the next statement increments it, so mount point
        // and archive file of a case share one number.
        std::string mp = "/lay" + std::to_string(i);
        std::string path = Make("lay" + std::to_string(i++) + ".cpsl",
                                std::string("{") + c.desc + ", " + kMembers + "}");
        // The branch below follows the code actually returned, not the expected one. A case that
        // mounts against expectation is thus still checked and unmounted.
        int code = DoMount(path, mp.c_str());
        EXPECT_EQ(code, c.code) << Result();
        if (code != TCL_OK) {
            EXPECT_EQ(Result(), c.message);
            // A failed mount must leave neither entries in the file table nor a record in the
            // mount table.
            EXPECT_TRUE(KeysUnder(mp).empty());
            EXPECT_EQ(MountsAt(mp), 0);
            continue;
        }
        EXPECT_EQ(Result(), mp);
        ExpectDirectory(mp);
        ExpectDirectory(mp + "/a");
        ExpectMember(path, mp + "/a/b.tcl", "hello");
        ExpectMember(path, mp + "/small.txt", std::string(200, 's'));
        ExpectMember(path, mp + "/mid.bin", kMid);
        // Parents are compared by pointer: the member must hang on the very directory entry found
        // in the file table, and the chain must end at the mount point, which has no parent.
        EXPECT_EQ(Entry(mp + "/a/b.tcl")->parent, Entry(mp + "/a"));
        EXPECT_EQ(Entry(mp + "/a")->parent, Entry(mp));
        EXPECT_EQ(Entry(mp)->parent, nullptr);
        EXPECT_EQ(KeysUnder(mp).size(), 5u);
        Unmount(mp.c_str());
    }
}

// "marker twice" above puts a second marker after the real one; this one puts a decoy before it: the decoy's offset field is junk, so the walk
// starts at offset 0 and meets the prefix.
TEST_F(Mount, DecoyMarkerBeforeTheTrailerWins) {
    std::string path = Make("decoy.cpsl", std::string(R"({"layout": "directory",
        "prefix": {"size": 20000}, "tail": {"size": 50}, "members": [
        {"name": "x", "data": ["CPSL02", {"hex": "00"}]}]})"));
    EXPECT_EQ(DoMount(path, "/decoy"), TCL_ERROR);
    // The message is the one for a malformed record, not for a missing archive: a marker was
    // found, and it is the walk from it that failed.
    EXPECT_EQ(Result(), ARCHIVE_BAD_RECORD_MSG);
}

TEST_F(Mount, FilesHoldingNoArchive) {
    struct Case { const char *label, *desc; const char *message; } cases[] = {
        {"under 256 bytes", R"("trailer": false, "prefix": ["CPSL02", {"size": 100}])",
         ARCHIVE_NO_ARCHIVE_MSG},
        {"no trailer, no marker", R"("trailer": false, "prefix": {"size": 20000})",
         ARCHIVE_NO_ARCHIVE_MSG},
        {"block neither record nor trailer",
         R"("members": [{"name": "a", "data": "1"}, {"name": "b", "tag": "JUNK"}])",
         ARCHIVE_BAD_RECORD_MSG},
        {"truncated walk", R"("members": [{"name": "a", "data": "1",
          "storedSize": 300}])", ARCHIVE_BAD_RECORD_MSG},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = Make("none" + std::to_string(i++) + ".cpsl",
                                std::string("{") + c.desc + "}");
        // The second attempt must fail with the same message. If the first had left a mount record
        // behind, the same call could be taken for a resume or for a mount already complete.
        for (int attempt = 0; attempt < 2; attempt++) {
            EXPECT_EQ(DoMount(path, "/none"), TCL_ERROR);
            EXPECT_EQ(Result(), c.message);
            EXPECT_TRUE(KeysUnder("/none").empty());
            EXPECT_EQ(MountsAt("/none"), 0);
        }
    }
    EXPECT_EQ(DoMount(tmpDir + "/does-not-exist", "/none"), TCL_ERROR);
    // Only the start of the message is looked for, since the rest depends on the path and the
    // system's error text.
    EXPECT_NE(Result().find("couldn't open"), std::string::npos) << Result();
}

TEST_F(Mount, TrailerOnlyArchive) {
    std::string path = Make("empty.cpsl", "{}");
    ASSERT_EQ(DoMount(path, "/empty"), TCL_OK) << Result();
    // The mount point gets its directory entry even when the archive has no members at all.
    EXPECT_EQ(KeysUnder("/empty"), std::vector<std::string>{"/empty"});
    ExpectDirectory("/empty");
    Unmount("/empty");
}

// ---------------------------------------------------------------- numbers

TEST_F(Mount, NumbersAsText) {
    // Numbers are read with C prefixes: "0100" is octal for 64, "0x40" is hexadecimal for 64, and
    // leading blanks are skipped. The twelve-digit "000000000100" is octal 64 too. A modification
    // time is kept in 32 bits, so 4294967297, which is 2 to the 32nd plus 1, becomes 1.
    struct Case {
        const char *dataOffset, *size, *mtime;
        Tcl_WideInt wantOffset, wantSize;
        uint32_t wantMtime;
    } cases[] = {
        {"64", "5", "100", 64, 5, 100},
        {"0100", "05", "0x10", 64, 5, 16},
        {"0x40", "0x5", "  7", 64, 5, 7},
        {"000000000100", "000000000005", "4294967297", 64, 5, 1},   // 12 digits, no NUL
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dataOffset);
        std::string mp = "/num" + std::to_string(i);
        // The prefix is 64 bytes long so that the member's data really begins at offset 64, the
        // value each spelling has to yield.
        std::string path = Make("num" + std::to_string(i++) + ".cpsl",
            std::string(R"({"layout": "directory", "prefix": {"repeat": "p", "count": 64},
              "members": [{"name": "m", "data": "12345", "dataOffset": ")") + c.dataOffset
            + R"(", "size": ")" + c.size + R"(", "mtime": ")" + c.mtime + R"("}]})");
        ASSERT_EQ(DoMount(path, mp.c_str()), TCL_OK) << Result();
        ArchiveEntry *e = Entry(mp + "/m");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->dataOffset, c.wantOffset);
        EXPECT_EQ(e->size, c.wantSize);
        EXPECT_EQ(e->mtime, c.wantMtime);
        // Reading at the parsed offset shows that it points at the data and not merely that the
        // number matches the table.
        EXPECT_EQ(ReadAt(path, e->dataOffset, 5), "12345");
        Unmount(mp.c_str());
    }
}

TEST_F(Mount, NumbersThatCannotBeRight) {
    // The expected codes show when the directory offset matters: a wrong or overflowing one is
    // tolerated when the archive starts the file, but fails the mount when 500 bytes precede it.
    // Sizes and offsets that reach past the end of the file fail either way.
    struct Case { const char *label, *desc; int code; } cases[] = {
        {"stored size past the end", R"("members": [{"name": "m", "data": "x",
          "storedSize": "999999999999"}])", TCL_ERROR},
        {"data offset past the end", R"("layout": "directory", "members": [
          {"name": "m", "data": "x", "dataOffset": "999999999999"}])", TCL_ERROR},
        {"directory offset overflows, standalone",
         R"("directoryOffset": "99999999999999999999999",
            "members": [{"name": "m", "data": "x"}])", TCL_OK},
        {"directory offset overflows, appended",
         R"("prefix": {"size": 500}, "directoryOffset": "99999999999999999999999",
            "members": [{"name": "m", "data": "x"}])", TCL_ERROR},
        {"directory offset wrong, standalone",
         R"("directoryOffset": 7, "members": [{"name": "m", "data": "x"}])", TCL_OK},
        {"directory offset wrong, appended",
         R"("prefix": {"size": 500}, "directoryOffset": 7,
            "members": [{"name": "m", "data": "x"}])", TCL_ERROR},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = Make("bad" + std::to_string(i++) + ".cpsl",
                                std::string("{") + c.desc + "}");
        // The cases share one mount point, so a case that mounts has to be unmounted before the
        // next, and one that fails must leave nothing there.
        EXPECT_EQ(DoMount(path, "/badnum"), c.code) << Result();
        if (c.code == TCL_OK) {
            ExpectMember(path, "/badnum/m", "x");
            Unmount("/badnum");
        } else {
            EXPECT_EQ(Result(), ARCHIVE_BAD_RECORD_MSG);
            EXPECT_TRUE(KeysUnder("/badnum").empty());
        }
    }
}

// Offsets beyond 4 GiB, the resume offset of a paused mount included (the
// archive sits after a sparse hole).
TEST_F(Mount, SixtyFourBitOffsets) {
    // The cast comes before the shift because 5 << 30 does not fit an int. The value is
    // 5368709120, the same as in the description; cut to 32 bits it would be 1073741824, so a
    // truncated offset fails the comparison below.
    const Tcl_WideInt hole = (Tcl_WideInt) 5 << 30;
    std::string path = Make("big.cpsl", R"({"hole": 5368709120, "members": [
        {"name": "a", "data": "first"}, {"name": "splash.tcl", "data": "pause"},
        {"name": "b", "data": "second"}]})");
    ASSERT_EQ(DoMount(path, "/big"), MOUNT_PAUSED) << Result();
    ASSERT_NE(Entry("/big/a"), nullptr);
    EXPECT_GT(Entry("/big/a")->dataOffset, hole);
    ExpectMember(path, "/big/a", "first");
    // b follows the pause member, so it must not be visible until the mount is resumed.
    EXPECT_EQ(Entry("/big/b"), nullptr);
    // Repeating the call with the same archive and mount point resumes the mount. The place to
    // continue from lies beyond 4 GiB as well, so reaching b proves that it was kept in full
    // width.
    ASSERT_EQ(DoMount(path, "/big"), TCL_OK) << Result();
    ExpectMember(path, "/big/b", "second");
    Unmount("/big");
}

// ---------------------------------------------------------------- names

TEST_F(Mount, MemberNamesStayBelowTheMountPoint) {
    std::string longName = "n/" + std::string(126, 'q');   // 128 bytes, no NUL
    std::string path = Make("names.cpsl", R"({"members": [
        {"name": "../../x", "data": "1"},
        {"name": "/y", "data": "2"},
        {"name": "C:/z", "data": "3"},
        {"name": "a\\b", "data": "4"},
        {"name": "./d/./e//f", "data": "5"},
        {"name": "..", "data": "6"},
        {"name": "", "data": "7"},
        {"name": "C:..\\..\\w", "data": "8"},
        {"name": "Mixed/Case.TCL", "data": "9"},
        {"name": "trail/", "data": "10"},
        {"name": "\u00c4.txt", "data": "11"},
        {"name": "a/c", "data": "12"},
        {"name": "q:r", "data": "13"},
        {"name": ")" + longName + R"(", "data": "1234567"}]})");
    ASSERT_EQ(DoMount(path, "/names"), TCL_OK) << Result();

    // Parent steps, leading slashes and a drive prefix are dropped, backslashes separate
    // directories, and keys are in lower case. The colon in q:r stays, and so does the capital
    // letter outside ASCII. The names ".." and "" have nothing left after this and give no entry,
    // so data 6 and 7 are missing here.
    struct Want { std::string key, data; } members[] = {
        {"/names/x", "1"}, {"/names/y", "2"}, {"/names/z", "3"}, {"/names/a/b", "4"},
        {"/names/d/e/f", "5"}, {"/names/w", "8"}, {"/names/mixed/case.tcl", "9"},
        {"/names/trail", "10"}, {"/names/\xc3\x84.txt", "11"}, {"/names/a/c", "12"},
        {"/names/q:r", "13"},
        {"/names/" + longName, "1234567"},
    };
    for (const Want &w : members) ExpectMember(path, w.key, w.data);
    for (const char *dir : {"/names", "/names/a", "/names/d", "/names/d/e",
                            "/names/mixed", "/names/n"}) {
        ExpectDirectory(dir);
    }
    // Twelve members and six directories, the mount point among the latter. A stray entry for ".."
    // or the empty name would raise the count.
    EXPECT_EQ(KeysUnder("/names").size(), 18u);
    // These are the places the names would reach if their parent steps, leading slash or drive
    // prefix were honoured.
    for (const char *outside : {"/x", "/y", "/z", "/w", "/a/b", "/a"}) {
        EXPECT_EQ(Entry(outside), nullptr) << outside;
    }

    // Names keep the archive's spelling; children are keyed by full path.
    ArchiveEntry *member = Entry("/names/mixed/case.tcl");
    EXPECT_EQ(Name(member), "Case.TCL");
    EXPECT_EQ(Name(member->parent), "Mixed");
    EXPECT_NE(Tcl_FindHashEntry(member->parent->children, "/names/Mixed/Case.TCL"),
              nullptr);
    // The names a\b and a/c must meet in one directory entry, which then has two children.
    EXPECT_EQ(Entry("/names/a")->children->numEntries, 2);
    EXPECT_EQ(Entry("/names/n/" + std::string(126, 'q'))->size, 7);
    Unmount("/names");
}

// ---------------------------------------------------------------- pause

TEST_F(Mount, PausedAndResumedMounts) {
    for (const char *layout : {"inline", "directory"}) {
        SCOPED_TRACE(layout);
        std::string path = Make(std::string("pause-") + layout + ".cpsl",
            std::string(R"({"prefix": {"size": 700}, "layout": ")") + layout + R"(",
              "members": [{"name": "a", "data": "A"}, {"name": "splash.tcl", "data": "S1"},
              {"name": "b", "data": "B"}, {"name": "splash.tcl", "data": "S2"},
              {"name": "c", "data": "C"}]})");
        // A mount that pauses must leave the interpreter's result alone, so a known text is
        // planted and ArchiveMount is called directly; DoMount would clear it. TCL_STATIC is right
        // for a literal, which is never freed.
        Tcl_SetResult(interp, (char *) "kept", TCL_STATIC);
        ASSERT_EQ(ArchiveMount(interp, path.c_str(), "/Pause"), MOUNT_PAUSED);
        EXPECT_EQ(Result(), "kept");
        ExpectMember(path, "/pause/a", "A");
        ExpectMember(path, "/pause/splash.tcl", "S1");
        EXPECT_EQ(Entry("/pause/b"), nullptr);

        // A second pause member pauses the resumed mount again.
        Tcl_SetResult(interp, (char *) "kept", TCL_STATIC);
        // The spelling differs from the first call, yet this must resume the same mount, as mount
        // points are matched by their folded key.
        ASSERT_EQ(ArchiveMount(interp, path.c_str(), "/pause"), MOUNT_PAUSED);
        EXPECT_EQ(Result(), "kept");
        ExpectMember(path, "/pause/b", "B");
        // Both pause members have the same key, so the second one replaces the first: the data
        // changes from S1 to S2.
        ExpectMember(path, "/pause/splash.tcl", "S2");
        EXPECT_EQ(Entry("/pause/c"), nullptr);

        ASSERT_EQ(DoMount(path, "/PAUSE/"), TCL_OK) << Result();
        // A completed mount reports the mount point as the caller spelled it, not in its folded
        // form.
        EXPECT_EQ(Result(), "/PAUSE/");
        ExpectMember(path, "/pause/c", "C");

        // Complete: the same call again changes nothing.
        ArchiveEntry *c = Entry("/pause/c");
        ASSERT_EQ(DoMount(path, "/pause"), TCL_OK);
        EXPECT_EQ(Result(), "/pause");
        // The same pointer shows that the members were not entered a second time.
        EXPECT_EQ(Entry("/pause/c"), c);
        EXPECT_EQ(MountsAt("/pause"), 1);
        Unmount("/pause");
    }
}

// Records are read in blocks: hundreds of members whose records cross the
// blocks' ends, in both layouts, with a pause member between two blocks'
// worth of records, so the resumed walk starts inside a block.
TEST_F(Mount, ManyRecordsAcrossReadBlocks) {
    // Member i lies in directory i % 7 and repeats the text x followed by i, i % 50 times. Number
    // 123 is d4/f123 with "x123" 23 times; multiples of 50 are empty, the pause member 300 among
    // them.
    const int count = 700, pauseAt = 300;
    std::string members;
    for (int i = 0; i < count; i++) {
        std::string name = i == pauseAt ? PAUSE_MEMBER_NAME
                : "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
        members += std::string(i ? "," : "") + R"({"name": ")" + name
                + R"(", "data": {"repeat": "x)" + std::to_string(i)
                + R"(", "count": )" + std::to_string(i % 50) + "}}";
    }
    for (const char *layout : {"inline", "directory"}) {
        SCOPED_TRACE(layout);
        std::string mp = std::string("/many-") + layout;
        std::string path = Make(mp.substr(1) + ".cpsl", std::string(R"({"layout": ")")
                + layout + R"(", "members": [)" + members + "]}");
        // Rebuilds name and data by the same formulas as the loop that writes the description; the
        // two have to change together.
        auto expect = [&](int i) {
            std::string data;
            for (int k = 0; k < i % 50; k++) data += "x" + std::to_string(i);
            std::string key = i == pauseAt ? mp + "/" + PAUSE_MEMBER_NAME
                    : mp + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
            ExpectMember(path, key, data);
        };
        ASSERT_EQ(DoMount(path, mp.c_str()), MOUNT_PAUSED) << Result();
        for (int i = 0; i <= pauseAt; i++) expect(i);
        EXPECT_EQ(Entry(mp + "/d1/f" + std::to_string(pauseAt + 1)), nullptr);
        // The resumed walk has to pick up right after the pause member. The loop below checks all
        // members again, so it also shows that those entered before the pause survived.
        ASSERT_EQ(DoMount(path, mp.c_str()), TCL_OK) << Result();
        for (int i = 0; i < count; i++) expect(i);
        // The mount point, seven directories and 700 members, the pause member being one of these:
        // 708 keys.
        EXPECT_EQ(KeysUnder(mp).size(), 1u + 7u + count);
        Unmount(mp.c_str());
    }
}

TEST_F(Mount, PauseMemberLookAlikesAreOrdinary) {
    // None of these may pause the mount: a longer and a shorter name, one in a subdirectory, one
    // in other case and one with a leading blank. "Splash.tcl" folds to the pause member's key, so
    // the test for pausing must look at the name as stored. Success on the first call, with the
    // last member present, proves it.
    std::string path = Make("lookalike.cpsl", R"({"members": [
        {"name": "splash.tclx"}, {"name": "x/splash.tcl"}, {"name": "Splash.tcl"},
        {"name": "splash.tc"}, {"name": " splash.tcl"}, {"name": "last", "data": "L"}]})");
    ASSERT_EQ(DoMount(path, "/look"), TCL_OK) << Result();
    ExpectMember(path, "/look/last", "L");
    Unmount("/look");
}

TEST_F(Mount, PauseMemberLastCompletesOnResume) {
    std::string path = Make("pauselast.cpsl", R"({"members": [
        {"name": "a"}, {"name": "splash.tcl", "data": "S"}]})");
    ASSERT_EQ(DoMount(path, "/plast"), MOUNT_PAUSED);
    // The resume finds no further members and completes the mount. The third call then meets a
    // complete mount and must succeed as well.
    ASSERT_EQ(DoMount(path, "/plast"), TCL_OK);
    ASSERT_EQ(DoMount(path, "/plast"), TCL_OK);
    Unmount("/plast");
}

// ---------------------------------------------------------------- mounts

TEST_F(Mount, SeveralArchivesAtOneMountPoint) {
    std::string a = Make("unionA.cpsl", R"({"members": [
        {"name": "x", "data": "A-x"}, {"name": "onlyA", "data": "a"},
        {"name": "lib/y", "data": "A-y"}]})");
    std::string b = Make("unionB.cpsl", R"({"layout": "directory", "members": [
        {"name": "x", "data": "B-x"}, {"name": "onlyB", "data": "b"},
        {"name": "lib/z", "data": "B-z"}]})");
    ASSERT_EQ(DoMount(a, "/u"), TCL_OK);
    ASSERT_EQ(DoMount(b, "/U"), TCL_OK);
    EXPECT_EQ(Result(), "/U");
    ExpectMember(a, "/u/onlya", "a");
    ExpectMember(b, "/u/onlyb", "b");
    ExpectMember(b, "/u/x", "B-x");          // the later mount's member wins
    ExpectMember(a, "/u/lib/y", "A-y");
    ExpectMember(b, "/u/lib/z", "B-z");
    // Both archives have a lib directory; they share one entry, which holds y from the first and z
    // from the second.
    EXPECT_EQ(Entry("/u/lib")->children->numEntries, 2);
    // The replaced entry must also belong to the later mount, not just carry its data offset.
    EXPECT_EQ(Entry("/u/x")->archive, Entry("/u/onlyb")->archive);
    EXPECT_EQ(MountsAt("/u"), 2);

    // One unmount removes both archives mounted at this point, which is why the next attempt
    // fails.
    EXPECT_EQ(ArchiveUnmount(interp, "/U/"), TCL_OK);
    EXPECT_TRUE(KeysUnder("/u").empty());
    EXPECT_EQ(MountsAt("/u"), 0);
    // The error text is appended to whatever the result already holds, so a caller's earlier text
    // is kept in front.
    Tcl_SetResult(interp, (char *) "prior: ", TCL_STATIC);
    EXPECT_EQ(ArchiveUnmount(interp, "/u"), TCL_ERROR);
    EXPECT_EQ(Result(), std::string("prior: /u") + ARCHIVE_NOT_MOUNTED_MSG);
    // Without an interpreter there is nowhere to put a message, but the error code is still
    // returned.
    EXPECT_EQ(ArchiveUnmount(nullptr, "/u"), TCL_ERROR);
}

TEST_F(Mount, OneArchiveAtTwoPoints) {
    std::string a = Make("twice.cpsl", R"({"members": [{"name": "k/v", "data": "V"}]})");
    ASSERT_EQ(DoMount(a, "/p1"), TCL_OK);
    ASSERT_EQ(DoMount(a, "/p2"), TCL_OK);
    // Each mount has its own archive record, even for the same file, so unmounting one point must
    // not invalidate the entries of the other.
    EXPECT_NE(Entry("/p1/k/v")->archive, Entry("/p2/k/v")->archive);
    Unmount("/p1");
    ExpectMember(a, "/p2/k/v", "V");
    Unmount("/p2");
}

TEST_F(Mount, MountPointKeysAreFolded) {
    std::string a = Make("fold.cpsl", R"({"members": [{"name": "f", "data": "F"}]})");
    ASSERT_EQ(DoMount(a, "/fold/./x"), TCL_OK);
    EXPECT_EQ(Result(), "/fold/./x");
    ASSERT_EQ(DoMount(a, "//FOLD/y/../x/"), TCL_OK);
    // Both spellings reduce to /fold/x, so the second call must find the existing mount. A count
    // of 2 would mean that it had been mounted again.
    EXPECT_EQ(MountsAt("/fold/x"), 1);
    ExpectMember(a, "/fold/x/f", "F");
    Unmount("//fold\\X");
}

// Unmount compares keys, so pattern characters in a mount point are plain.
TEST_F(Mount, MountPointsWithPatternCharacters) {
    std::string a = Make("glob.cpsl", R"({"members": [{"name": "g", "data": "G"}]})");
    // Read as patterns, "/g*" would match all four mount points, and "/g[1]" and "/g?" would both
    // match "/g1". The unmounts below start with the widest one and check after each that its
    // look-alikes are still there.
    for (const char *mp : {"/g[1]", "/g*", "/g?", "/g1"}) {
        ASSERT_EQ(DoMount(a, mp), TCL_OK) << mp;
    }
    Unmount("/g*");
    ExpectMember(a, "/g[1]/g", "G");
    ExpectMember(a, "/g?/g", "G");
    ExpectMember(a, "/g1/g", "G");
    Unmount("/g[1]");
    ExpectMember(a, "/g1/g", "G");
    Unmount("/g?");
    Unmount("/g1");
}

// An outer archive with the directory sub/, and an inner archive mounted at
// /o/sub whose lib/ directory is also one of the outer's; and a third mount
// at a place where the outer has nothing. Either unmount order leaves the
// other mount whole; the entries a path object still holds stay readable.
TEST_F(Mount, NestedMountPointsUnmountEitherOrder) {
    std::string outer = Make("outer.cpsl", R"({"members": [
        {"name": "top", "data": "T"}, {"name": "sub/k", "data": "K"},
        {"name": "sub/lib/z", "data": "Z"}]})");
    std::string inner = Make("inner.cpsl", R"({"layout": "directory", "members": [
        {"name": "lib/y", "data": "Y"}, {"name": "q", "data": "Q"}]})");
    // Each pass mounts everything anew, so both branches have to end with all three mounts gone.
    for (bool outerFirst : {true, false}) {
        SCOPED_TRACE(outerFirst ? "outer first" : "inner first");
        ASSERT_EQ(DoMount(outer, "/o"), TCL_OK);
        ASSERT_EQ(DoMount(inner, "/o/sub"), TCL_OK);
        ASSERT_EQ(DoMount(inner, "/o/new/deep"), TCL_OK);
        EXPECT_EQ(Entry("/o/sub/lib/y")->parent, Entry("/o/sub/lib"));
        // The outer archive has no entry above this mount point, so it stays parentless, and no
        // entry is made for the directory in between.
        EXPECT_EQ(Entry("/o/new/deep")->parent, nullptr);
        EXPECT_EQ(Entry("/o/new"), nullptr);

        // Entries as path objects would hold them.
        std::vector<ArchiveEntry *> held = {Entry("/o/sub/lib/y"), Entry("/o/sub/k"),
                                            Entry("/o/sub/lib/z"), Entry("/o")};
        const char *heldPaths[] = {"/o/sub/lib/y", "/o/sub/k", "/o/sub/lib/z", "/o"};
        // The references keep these entries alive after their mounts are gone, so the checks at
        // the end may read them. Each is balanced by a release at the end of the pass.
        for (ArchiveEntry *e : held) ArchiveEntryRetain(e);

        if (outerFirst) {
            // Left: the inner mount point, its lib/ (handed over), lib/y, q,
            // and the four entries of /o/new/deep.
            Unmount("/o", false);
            EXPECT_EQ(KeysUnder("/o").size(), 8u);
            ExpectDirectory("/o/sub");
            ExpectDirectory("/o/sub/lib");
            EXPECT_EQ(Entry("/o/sub")->parent, nullptr);
            // While the outer archive was mounted this entry was a child of /o. Having lost its
            // parent, it must carry the full path as its name, or paths built from the chain would
            // come out wrong.
            EXPECT_EQ(Name(Entry("/o/sub")), "/o/sub");
            EXPECT_EQ(Entry("/o/sub/lib/y")->parent, Entry("/o/sub/lib"));
            ExpectMember(inner, "/o/sub/lib/y", "Y");
            ExpectMember(inner, "/o/sub/q", "Q");
            EXPECT_EQ(Entry("/o/sub/k"), nullptr);
            EXPECT_EQ(Entry("/o/sub/lib/z"), nullptr);
            // Only y is left: z went with the outer archive although the directory itself was
            // handed over.
            EXPECT_EQ(Entry("/o/sub/lib")->children->numEntries, 1);
            EXPECT_FALSE(held[1]->archive->valid);
            EXPECT_FALSE(held[1]->inFileTable);
            EXPECT_EQ(held[1]->parent, Entry("/o/sub"));   // still names /o/sub/k
            Unmount("/o/sub");
            ExpectMember(inner, "/o/new/deep/q", "Q");
            Unmount("/o/new/deep");
        } else {
            // The outer archive has this directory too, so keys remain at and below it and the
            // check for leftovers is turned off.
            Unmount("/o/sub", false);
            Unmount("/o/new/deep");
            ExpectDirectory("/o/sub");
            ExpectDirectory("/o/sub/lib");
            ExpectMember(outer, "/o/sub/k", "K");
            ExpectMember(outer, "/o/sub/lib/z", "Z");
            ExpectMember(outer, "/o/top", "T");
            EXPECT_EQ(Entry("/o/sub/q"), nullptr);
            EXPECT_EQ(Entry("/o/sub/lib")->children->numEntries, 1);
            // This is the inner archive's lib/y. Its archive must be marked invalid at once, even
            // though the outer mount is still in place.
            EXPECT_FALSE(held[0]->archive->valid);
            Unmount("/o");
        }
        // Unreachable through the tables, refused by GetEntry, but whole:
        // their parents live on while they do.
        for (std::size_t i = 0; i < held.size(); i++) {
            EXPECT_FALSE(held[i]->archive->valid);
            // An entry removed from the file table must not keep a reference to its old slot
            // there.
            EXPECT_EQ(held[i]->fileHash, nullptr);
            EXPECT_EQ(FullPath(held[i]), heldPaths[i]);
        }
        for (ArchiveEntry *e : held) ArchiveEntryRelease(e);
    }
}

// A member of a later mount can take over an earlier mount's mount point;
// unmounting the later one gives the earlier its mount point back.
TEST_F(Mount, TakenOverMountPointIsGivenBack) {
    std::string inner = Make("tin.cpsl", R"({"members": [{"name": "i", "data": "I"}]})");
    std::string outer = Make("tout.cpsl", R"({"members": [{"name": "b/c", "data": "C"}]})");
    ASSERT_EQ(DoMount(inner, "/t/b/c"), TCL_OK);
    ASSERT_EQ(DoMount(outer, "/t"), TCL_OK);
    // Mounting the outer archive replaces the directory entry at /t/b/c by a file, since both have
    // the same key.
    ExpectMember(outer, "/t/b/c", "C");
    Unmount("/t", false);
    // What remains is the inner mount point and its member i; /t and /t/b went with the outer
    // archive, which is why the restored entry has no parent.
    EXPECT_EQ(KeysUnder("/t").size(), 2u);
    ExpectDirectory("/t/b/c");
    EXPECT_EQ(Entry("/t/b/c")->parent, nullptr);
    ExpectMember(inner, "/t/b/c/i", "I");
    Unmount("/t/b/c");
}

TEST_F(Mount, FailedMountLeavesOtherMountsIntact) {
    std::string good = Make("good.cpsl", R"({"members": [
        {"name": "x", "data": "good"}, {"name": "d/e", "data": "E"}]})");
    std::string bad = Make("badtail.cpsl", R"({"members": [
        {"name": "x", "data": "bad"}, {"name": "d/new", "data": "N"},
        {"name": "junk", "tag": "JUNK"}]})");
    std::string noArchive = Make("noarch.bin", R"({"trailer": false, "prefix": "plain"})");
    ASSERT_EQ(DoMount(good, "/f"), TCL_OK);
    // Kept to compare by pointer later. The bad archive also has an x, placed before its malformed
    // record, so a mount that entered members as it read them would already have replaced this
    // one.
    ArchiveEntry *x = Entry("/f/x");

    EXPECT_EQ(DoMount(bad, "/f"), TCL_ERROR);
    EXPECT_EQ(Result(), ARCHIVE_BAD_RECORD_MSG);
    EXPECT_EQ(DoMount(noArchive, "/f"), TCL_ERROR);
    EXPECT_EQ(Result(), ARCHIVE_NO_ARCHIVE_MSG);

    EXPECT_EQ(Entry("/f/x"), x);
    ExpectMember(good, "/f/x", "good");
    ExpectMember(good, "/f/d/e", "E");
    EXPECT_EQ(Entry("/f/d/new"), nullptr);
    EXPECT_EQ(MountsAt("/f"), 1);
    // The mount point, x, d and d/e, with nothing added by either failed mount.
    EXPECT_EQ(KeysUnder("/f").size(), 4u);

    // A paused mount whose rest is malformed stays paused as it was, and
    // so does the other mount; the resume fails again each time.
    std::string pausedBad = Make("pausebad.cpsl", R"({"members": [
        {"name": "p", "data": "P"}, {"name": "splash.tcl"},
        {"name": "junk", "tag": "JUNK"}]})");
    ASSERT_EQ(DoMount(pausedBad, "/f"), MOUNT_PAUSED);
    ExpectMember(pausedBad, "/f/p", "P");
    // The failed resume is tried twice to show that it neither drops the paused mount nor moves
    // the place it resumes from.
    for (int attempt = 0; attempt < 2; attempt++) {
        EXPECT_EQ(DoMount(pausedBad, "/f"), TCL_ERROR);
        EXPECT_EQ(Result(), ARCHIVE_BAD_RECORD_MSG);
        ExpectMember(pausedBad, "/f/p", "P");
        EXPECT_NE(Entry("/f/splash.tcl"), nullptr);
        ExpectMember(good, "/f/x", "good");
        // The complete mount and the paused one both still count here.
        EXPECT_EQ(MountsAt("/f"), 2);
    }
    // Removes both mounts at this point, the paused one included, and checks that no key is left.
    Unmount("/f");
}

}  // namespace

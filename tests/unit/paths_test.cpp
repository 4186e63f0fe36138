// Lookup keys: the joining, folding and case rules as tables.

#include <gtest/gtest.h>

#include <string>

#include "archivefs/paths.h"

namespace {

// Runs the path functions and checks their text. Each returned string comes from Tcl's allocator
// and belongs to the caller, so it is copied and then released with Tcl_Free. The std::string
// result also makes EXPECT_EQ compare characters rather than pointers.
std::string Take(char *s) { std::string r(s); Tcl_Free(s); return r; }

class Paths : public ::testing::Test {
protected:
    // Initialises the Tcl library once, before the first test of the suite makes a Tcl call; no
    // interpreter is needed.
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }
};

TEST_F(Paths, CanonicalPath) {
    // Case is preserved here. A drive prefix is dropped only before a separator: "C:/x" gives
    // "/x", while "C:x" stays an ordinary name under the root. An empty tail leaves "/zip/", but
    // "." leaves "/zip", and ".." stops at the top.
    struct Case { const char *root, *tail, *want; } cases[] = {
        {"/zip", "a/b", "/zip/a/b"},
        {"/zip", "a//b", "/zip/a/b"},
        {"/zip", "a\\b", "/zip/a/b"},
        {"/zip", "a/\\b", "/zip/a/b"},
        {"/zip", "./a", "/zip/a"},
        {"/zip", "a/.", "/zip/a"},
        {"/zip", ".", "/zip"},
        {"/zip", "a/../b", "/zip/b"},
        {"/zip", "a/b/..", "/zip/a"},
        {"/zip", "a/b/../", "/zip/a/"},
        {"/zip", "..", "/"},
        {"/zip", "../x", "/x"},
        {"/zip", "a/.../b", "/zip/a/.../b"},
        {"/zip", "C:x", "/zip/C:x"},
        {"/zip", "a:b", "/zip/a:b"},
        {"/zip", "C:/x", "/x"},
        {"/zip", "C:\\x", "/x"},
        {"/zip", "/abs/x", "/abs/x"},
        {"/zip", "//host/x", "/host/x"},
        {"/zip", "\\\\host\\x", "/host/x"},
        {"/zip", "", "/zip/"},
        {"", "", "/"},
        {"c:/Dir", "Sub/File.TXT", "c:/Dir/Sub/File.TXT"},
        {"", "../../x", "/x"},
        {"", "a/../../..", "/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Take(CanonicalPath(c.root, c.tail)), c.want) << c.root << " + " << c.tail;
    }
}

TEST_F(Paths, AbsolutePathOfAbsolutePaths) {
    // The result has no trailing slash, so "/" becomes the empty string and "C:/" becomes "c:".
    // The split literal ends the hex escape before "BC", which would otherwise be read as further
    // hex digits.
    struct Case { const char *path, *want; } cases[] = {
        {"/Zip/A/B/", "/zip/a/b"},
        {"\\Zip\\A", "/zip/a"},
        {"/", ""},
        {"C:/", "c:"},
        {"C:rel", "c:rel"},
        // Absolute paths are folded too (see AbsolutePath's comment).
        {"/zip/./a", "/zip/a"},
        {"/app/lib/../x.tcl", "/app/x.tcl"},
        {"//app", "/app"},
        {"C:/Work/../X", "c:/x"},
        {"/\xC3\x84" "BC", "/\xC3\x84" "bc"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Take(AbsolutePath(c.path)), c.want) << c.path;
    }
}

TEST_F(Paths, AbsolutePathOfRelativePaths) {
    Tcl_Obj *dir = Tcl_NewStringObj("/tmp", -1);
    // Tcl's filesystem calls expect a path object that already holds a reference.
    Tcl_IncrRefCount(dir);
    // Both expectations resolve against this directory, so a failed change ends the test. The
    // change is process-wide and outlasts this test.
    ASSERT_EQ(Tcl_FSChdir(dir), 0);
    Tcl_DecrRefCount(dir);
    EXPECT_EQ(Take(AbsolutePath("rel/Path")), "/tmp/rel/path");
    EXPECT_EQ(Take(AbsolutePath("../X")), "/x");
}

TEST_F(Paths, DupStringLowersAsciiOnly) {
    // The second argument turns folding on; the two bytes of the UTF-8 letter pass unchanged.
    EXPECT_EQ(Take(DupString("\xC3\x84" "BC", 1)), "\xC3\x84" "bc");
    EXPECT_EQ(Take(DupString("MiXeD", 0)), "MiXeD");
}

TEST_F(Paths, GlobTypeFilter) {
    Tcl_GlobTypeData t{};
    // Zero type and perm restrict nothing. A directory without a parent counts as a mount. Read
    // permissions match, write and execute do not, and hidden depends on the leading dot.
    struct Case { int type, perm, isDir, hasParent; const char *name; int want; } cases[] = {
        {0, 0, 1, 1, "d", 1},
        {TCL_GLOB_TYPE_FILE, 0, 0, 1, "f", 1},
        {TCL_GLOB_TYPE_FILE, 0, 1, 1, "d", 0},
        {TCL_GLOB_TYPE_DIR, 0, 1, 1, "d", 1},
        {TCL_GLOB_TYPE_DIR, 0, 0, 1, "f", 0},
        {TCL_GLOB_TYPE_DIR | TCL_GLOB_TYPE_FILE, 0, 0, 1, "f", 1},   // ORed
        {TCL_GLOB_TYPE_DIR | TCL_GLOB_TYPE_FILE, 0, 1, 1, "d", 1},
        {TCL_GLOB_TYPE_MOUNT, 0, 1, 0, "/m", 1},
        {TCL_GLOB_TYPE_MOUNT, 0, 1, 1, "d", 0},
        {TCL_GLOB_TYPE_LINK, 0, 0, 1, "f", 0},                        // cannot hold links
        {TCL_GLOB_TYPE_BLOCK | TCL_GLOB_TYPE_SOCK, 0, 1, 1, "d", 0},
        {0, TCL_GLOB_PERM_R, 0, 1, "f", 1},
        {0, TCL_GLOB_PERM_RONLY, 0, 1, "f", 1},
        {0, TCL_GLOB_PERM_W, 0, 1, "f", 0},
        {0, TCL_GLOB_PERM_X, 1, 1, "d", 0},
        {0, TCL_GLOB_PERM_HIDDEN, 0, 1, ".h", 1},
        {0, TCL_GLOB_PERM_HIDDEN, 0, 1, "v", 0},
    };
    for (const Case &c : cases) {
        t.type = c.type;
        t.perm = c.perm;
        EXPECT_EQ(MatchGlobTypeBits(c.isDir, c.hasParent, c.name, &t), c.want)
            << c.type << "/" << c.perm << " " << c.name;
    }
    // A null filter accepts every entry.
    EXPECT_EQ(MatchGlobTypeBits(0, 1, "f", nullptr), 1);
}

}  // namespace

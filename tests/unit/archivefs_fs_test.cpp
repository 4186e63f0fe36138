// The archive filesystem's procedures where scripts cannot reach them
// directly: the normalized path made from an entry, attribute indexes out
// of range, the empty volume list, the no-pattern and mount-point forms of
// the directory listing, and access modes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "archivefs/archivefs.h"
#include "archivefs/mount.h"
#include "archivefs/paths.h"
#include "constants.h"

namespace {

// Calls the procedures in the ArchiveFilesystem table directly, without going through Tcl's own
// filesystem commands, against one small archive. The suite setup creates the interpreter, builds
// the archive with a Python script and mounts it once. The tests share that interpreter and mount
// and only query them, so none relies on another having run first. Each wraps its paths in Path
// objects, passes them or the entries found for them to a procedure, and compares the return code
// and any result object.
Tcl_Interp *interp;

class ArchiveFs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
	Tcl_FindExecutable(nullptr);
	interp = Tcl_CreateInterp();
	ArchiveFsPkgInit(interp);
	const char *tmp = std::getenv("CAPSULE_TEST_TMP");
	std::string dir = tmp ? tmp : "/tmp/capsule-archivefs-fs-test";
	// The braces keep a directory name with blanks as one Tcl word. An existing directory is no
	// error for file mkdir, so a second run passes here too.
	ASSERT_EQ(Tcl_Eval(interp, ("file mkdir {" + dir + "}").c_str()), TCL_OK);
	std::string path = dir + "/fs.cpsl";
	// No member is given for lib itself, yet the tests expect it as a directory, so its entry has
	// to come from the path of lib/x.tcl.
	std::string cmd = "python3 '" CAPSULE_SOURCE_DIR "/tests/fixtures/mkarchive.py' '"
		+ path + "' --member lib/x.tcl=hello --member top.txt=t > /dev/null";
	ASSERT_EQ(std::system(cmd.c_str()), 0);
	// Mounted in mixed case on purpose: the tests look it up as /fsapp and /FSAPP and expect
	// lower-case paths back.
	ASSERT_EQ(ArchiveMount(interp, path.c_str(), "/FsApp"), TCL_OK);
    }
};

// A path object, with a reference held for the test's duration.
struct Path {
    Tcl_Obj *obj;
    explicit Path(const char *s) : obj(Tcl_NewStringObj(s, -1)) { Tcl_IncrRefCount(obj); }
    ~Path() { Tcl_DecrRefCount(obj); }
    ArchiveEntry *entry() const { return GetEntry<ArchiveEntry>(obj, &ArchiveFilesystem); }
};

// Copies the string before dropping the reference, because Tcl_GetString points into the object.
// An object that arrives with no references is freed here.
std::string Take(Tcl_Obj *obj) {
    Tcl_IncrRefCount(obj);
    std::string s = Tcl_GetString(obj);
    Tcl_DecrRefCount(obj);
    return s;
}

TEST_F(ArchiveFs, NormalizedPathJoinsMountKeyAndNames) {
    // The spelling differs from the expected result, which shows that the path is made from the
    // entry and not from the text used to find it.
    Path member("/FSAPP/Lib/X.TCL"), dir("/fsapp/lib"), mount("/fsapp");
    ASSERT_NE(member.entry(), nullptr);
    EXPECT_EQ(Take(ArchiveFilesystem.internalToNormalizedProc(member.entry())),
	    "/fsapp/lib/x.tcl");
    EXPECT_EQ(Take(ArchiveFilesystem.internalToNormalizedProc(dir.entry())),
	    "/fsapp/lib");
    EXPECT_EQ(Take(ArchiveFilesystem.internalToNormalizedProc(mount.entry())),
	    "/fsapp");
}

TEST_F(ArchiveFs, AttributeIndexesOutsideTheTableFail) {
    Path member("/fsapp/lib/x.tcl"), missing("/fsapp/nosuch");
    Tcl_Obj *names = nullptr;
    const char *const *table = ArchiveFilesystem.fileAttrStringsProc(member.obj, &names);
    int count = 0;
    while (table[count] != nullptr) {
	count++;
    }
    EXPECT_EQ(count, 6);
    // With six names the valid indexes are 0 to 5, so 6 is the slot of the terminating null, 7
    // lies past it and -1 before the table.
    for (int index : {-1, 6, 7}) {
	Tcl_Obj *value = nullptr;
	EXPECT_EQ(ArchiveFilesystem.fileAttrsGetProc(interp, index, member.obj, &value),
		TCL_ERROR) << index;
    }
    for (int index = 0; index < 6; index++) {
	Tcl_Obj *value = nullptr;
	ASSERT_EQ(ArchiveFilesystem.fileAttrsGetProc(interp, index, member.obj, &value),
		TCL_OK) << index;
	Take(value);
	EXPECT_EQ(ArchiveFilesystem.fileAttrsGetProc(interp, index, missing.obj, &value),
		TCL_ERROR);
    }
    // Index 1 was readable in the loop above, so this failure is about setting and not about the
    // range.
    EXPECT_EQ(ArchiveFilesystem.fileAttrsSetProc(interp, 1, member.obj, member.obj),
	    TCL_ERROR);
}

TEST_F(ArchiveFs, NoVolumes) {
    EXPECT_EQ(ArchiveFilesystem.listVolumesProc(), nullptr);
}

TEST_F(ArchiveFs, ListingWithoutPatternTestsThePathItself) {
    Path member("/fsapp/top.txt"), dir("/fsapp/lib"), mount("/fsapp");
    Tcl_GlobTypeData files = {TCL_GLOB_TYPE_FILE, 0, nullptr, nullptr};
    Tcl_GlobTypeData dirs = {TCL_GLOB_TYPE_DIR, 0, nullptr, nullptr};
    Tcl_GlobTypeData mounts = {TCL_GLOB_TYPE_MOUNT, 0, nullptr, nullptr};
    struct Case {
	// A reference, since a copied Path would release the same object a second time.
	const Path &path;
	Tcl_GlobTypeData *types;
	int passes;
    } cases[] = {
	{member, nullptr, 1}, {member, &files, 1}, {member, &dirs, 0},
	{dir, &dirs, 1}, {dir, &files, 0}, {mount, &dirs, 1},
    };
    for (const Case &c : cases) {
	Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
	Tcl_IncrRefCount(result);
	// A type mismatch is not an error: the call still returns TCL_OK and leaves the list empty, as
	// for top.txt asked for as a directory.
	ASSERT_EQ(ArchiveFilesystem.matchInDirectoryProc(interp, result, c.path.obj,
		nullptr, c.types), TCL_OK);
	int n;
	Tcl_ListObjLength(nullptr, result, &n);
	EXPECT_EQ(n, c.passes) << Tcl_GetString(c.path.obj);
	Tcl_DecrRefCount(result);
    }
    // The mount-point query with no pattern asks for nothing.
    Path root("/");
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(result);
    EXPECT_EQ(ArchiveFilesystem.matchInDirectoryProc(interp, result, root.obj,
	    nullptr, &mounts), TCL_OK);
    int n;
    Tcl_ListObjLength(nullptr, result, &n);
    EXPECT_EQ(n, 0);
    // Reuses the list, which the check above showed to be empty, so its string is exactly the one
    // mount point. The pattern is matched against the name below the root, but the full path is
    // returned.
    EXPECT_EQ(ArchiveFilesystem.matchInDirectoryProc(interp, result, root.obj,
	    "fsa*", &mounts), TCL_OK);
    EXPECT_STREQ(Tcl_GetString(result), "/fsapp");
    Tcl_DecrRefCount(result);
}

TEST_F(ArchiveFs, ListingAPathWithoutEntryFails) {
    Path missing("/fsapp/nosuch");
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(result);
    // Clears any message left by earlier calls, so that the text compared below comes from this
    // listing.
    Tcl_ResetResult(interp);
    EXPECT_EQ(ArchiveFilesystem.matchInDirectoryProc(interp, result, missing.obj,
	    "*", nullptr), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), ARCHIVE_NOT_DIRECTORY_MSG);
    Tcl_DecrRefCount(result);
}

TEST_F(ArchiveFs, AccessAllowsExistenceAndReadingOnly) {
    Path member("/fsapp/top.txt"), missing("/fsapp/nosuch");
    // F_OK 0, X_OK 1, W_OK 2, R_OK 4.
    EXPECT_EQ(ArchiveFilesystem.accessProc(member.obj, 0), 0);
    EXPECT_EQ(ArchiveFilesystem.accessProc(member.obj, 4), 0);
    EXPECT_EQ(ArchiveFilesystem.accessProc(member.obj, 1), -1);
    EXPECT_EQ(ArchiveFilesystem.accessProc(member.obj, 2), -1);
    // The mode is a bit mask: 6 asks for reading and writing together, and the permitted read does
    // not make up for the refused write.
    EXPECT_EQ(ArchiveFilesystem.accessProc(member.obj, 6), -1);
    EXPECT_EQ(ArchiveFilesystem.accessProc(missing.obj, 0), -1);
}

}  // namespace

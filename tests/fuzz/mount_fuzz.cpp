/*
 * mount_fuzz.cpp --
 *
 *	libFuzzer target for the archive mount over an arbitrary file. The
 *	first byte chooses what is done with the rest, the file's bytes:
 *
 *	    bit 0  also mount the same file at a mount point inside the first
 *	    bit 1  unmount the inner mount first (else the outer one first)
 *	    bit 2  put 16 KiB of zeros before the bytes, so that the marker
 *	           search has a whole window to scan
 *	    bit 3  look at every entry through Tcl's filesystem layer too
 *
 *	Paused mounts are resumed until they complete or fail; a failed
 *	resume must leave the paused mount as it was, so it is unmounted
 *	like a complete one. Afterwards
 *	every entry must lie at or below its mount point and every member's
 *	stored bytes inside the file; through Tcl, every entry's path must
 *	stat as its kind and size, and a directory's listing must hold
 *	exactly its children, each of which must stat; after the unmounts both tables must
 *	be empty again. Leaks are found by the sanitizer's leak check.
 */

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "archivefs/archivefs.h"
#include "archivefs/mount.h"
#include "constants.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

Tcl_Interp *interp;
std::string archivePath;

const char kOuter[] = "/fz";
const char kInner[] = "/fz/a";

void
CheckEntries(Tcl_WideInt fileSize)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&archiveFileTable, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	ArchiveEntry *e = (ArchiveEntry *) Tcl_GetHashValue(h);
	std::string key = (const char *) Tcl_GetHashKey(&archiveFileTable, h);
	std::string mount = Tcl_GetString(e->archive->mountPoint);
	FuzzCheck(key == mount || key.rfind(mount + "/", 0) == 0,
		"entry outside its mount point");
	FuzzCheck(key.rfind(kOuter, 0) == 0, "entry outside the mounts");
	FuzzCheck(e->fileHash == h && e->inFileTable, "table bookkeeping");
	FuzzCheck(e->archive->valid, "entry of an unmounted archive");
	if (!e->isDirectory) {
	    FuzzCheck(e->dataOffset >= 0 && e->storedSize >= 0
		    && e->storedSize <= fileSize
		    && e->dataOffset <= fileSize - e->storedSize,
		    "member data outside the file");
	}
    }
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***argv)
{
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    archivePath = FuzzScratchPath(interp, "mount-fuzz");
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
	return 0;
    }
    unsigned flags = data[0];
    {
	std::ofstream f(archivePath, std::ios::binary | std::ios::trunc);
	if (flags & 4) {
	    std::string zeros(16384, '\0');
	    f.write(zeros.data(), (std::streamsize) zeros.size());
	}
	f.write((const char *) data + 1, (std::streamsize) (size - 1));
    }
    Tcl_WideInt fileSize = (Tcl_WideInt) (size - 1) + ((flags & 4) ? 16384 : 0);

    const char *file = archivePath.c_str();
    bool outer = false, inner = false;
    FuzzMountFully(interp, file, kOuter, &outer);
    if (flags & 1) {
	FuzzMountFully(interp, file, kInner, &inner);
    }
    CheckEntries(fileSize);
    if (flags & 8) {
	FuzzCheckThroughTcl<ArchiveEntry, ArchiveInfo>(interp,
		&archiveFileTable, &archiveMountTable);
    }

    const char *first = (flags & 2) ? kInner : kOuter;
    const char *second = (flags & 2) ? kOuter : kInner;
    bool firstMounted = (flags & 2) ? inner : outer;
    bool secondMounted = (flags & 2) ? outer : inner;
    FuzzCheck((ArchiveUnmount(nullptr, first) == TCL_OK) == firstMounted,
	    "unmount result");
    CheckEntries(fileSize);
    FuzzCheck((ArchiveUnmount(nullptr, second) == TCL_OK) == secondMounted,
	    "unmount result");

    FuzzCheck(archiveFileTable.numEntries == 0, "entries left after unmount");
    FuzzCheck(archiveMountTable.numEntries == 0, "mounts left after unmount");
    Tcl_ResetResult(interp);
    return 0;
}

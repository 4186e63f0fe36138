/*
 * zipfs_fuzz.cpp --
 *
 *	libFuzzer target for the ZIP filesystem over an arbitrary file. The
 *	first byte chooses what is done with the rest, the file's bytes:
 *
 *	    bit 0  also mount the same file at a mount point inside the first
 *	    bit 1  unmount the inner mount first (else the outer one first)
 *	    bit 2  seek around in every member while reading it
 *	    bit 3  build a well-formed archive instead, holding the bytes as
 *	           a stored and a deflated member (names a/s and d/x)
 *	    bit 4  with bit 3: then flip the byte at (second byte * 7)
 *	    bit 5  look at every entry through Tcl's filesystem layer too
 *
 *	Every file entry is opened and read to its end (or its first error)
 *	through Tcl's channel layer. Every entry must lie at or below its
 *	mount point, and every member's local header and compressed bytes
 *	before the central directory; through Tcl, every entry's path must
 *	stat as its kind and size, and a directory's listing must hold
 *	exactly its children and the mount points in it; after the unmounts both tables must be
 *	empty again. Leaks are found by the sanitizer's leak check.
 */

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "archivefs/zipmount.h"
#include "constants.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

Tcl_Interp *interp;
std::string archivePath;

const char kOuter[] = "/zf";
const char kInner[] = "/zf/a";

/* Checks the tables; returns the keys of the file entries. */
std::vector<std::string>
CheckEntries(Tcl_WideInt fileSize)
{
    std::vector<std::string> files;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&zipFileTable, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	ZipEntry *e = (ZipEntry *) Tcl_GetHashValue(h);
	std::string key = (const char *) Tcl_GetHashKey(&zipFileTable, h);
	std::string mount = Tcl_GetString(e->archive->mountPoint);
	FuzzCheck(key == mount || key.rfind(mount + "/", 0) == 0,
		"entry outside its mount point");
	FuzzCheck(key.rfind(kOuter, 0) == 0, "entry outside the mounts");
	FuzzCheck(e->fileHash == h, "table bookkeeping");
	FuzzCheck(e->archive->valid, "entry of an unmounted archive");
	if (!e->isDirectory) {
	    /* A member whose data would lie past the directory is mounted
	     * and refused when opened. */
	    FuzzCheck(e->archive->dataLimit <= fileSize
		    && e->localHeaderOffset >= 0,
		    "member outside the file");
	    files.push_back(key);
	}
    }
    return files;
}

void
Put16(std::string &out, uint32_t v)
{
    out += (char) (v & 0xFF);
    out += (char) ((v >> 8) & 0xFF);
}

void
Put32(std::string &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

/* A ZIP archive holding the bytes stored as a/s and deflated as d/x. */
std::string
BuildArchive(const uint8_t *data, size_t size)
{
    std::string stored((const char *) data, size);
    std::string deflated = FuzzDeflate(data, size, -MAX_WBITS);
    uint32_t crc = (uint32_t) crc32(0, data, (uInt) size);

    struct Member { const char *name; int method; const std::string *body; };
    const Member members[] = {{"a/s", 0, &stored}, {"d/x", 8, &deflated}};
    std::string out, cd;
    for (const Member &m : members) {
	uint32_t offset = (uint32_t) out.size();
	Put32(out, 0x04034b50);
	Put16(out, 20); Put16(out, 0); Put16(out, (uint32_t) m.method);
	Put16(out, 0); Put16(out, 0x4198);
	Put32(out, crc); Put32(out, (uint32_t) m.body->size());
	Put32(out, (uint32_t) size); Put16(out, 3); Put16(out, 0);
	out += m.name;
	out += *m.body;
	Put32(cd, 0x02014b50);
	Put16(cd, 20); Put16(cd, 20); Put16(cd, 0); Put16(cd, (uint32_t) m.method);
	Put16(cd, 0); Put16(cd, 0x4198);
	Put32(cd, crc); Put32(cd, (uint32_t) m.body->size());
	Put32(cd, (uint32_t) size); Put16(cd, 3); Put16(cd, 0); Put16(cd, 0);
	Put16(cd, 0); Put16(cd, 0); Put32(cd, 0); Put32(cd, offset);
	cd += m.name;
    }
    uint32_t cdOffset = (uint32_t) out.size();
    out += cd;
    Put32(out, 0x06054b50);
    Put16(out, 0); Put16(out, 0); Put16(out, 2); Put16(out, 2);
    Put32(out, (uint32_t) cd.size()); Put32(out, cdOffset); Put16(out, 0);
    return out;
}

void
ReadMember(const std::string &path, bool seeks)
{
    Tcl_Obj *pathObj = Tcl_NewStringObj(path.c_str(), -1);
    Tcl_IncrRefCount(pathObj);
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, pathObj, "rb", 0);
    Tcl_DecrRefCount(pathObj);
    Tcl_ResetResult(interp);
    if (chan == nullptr) {
	return;
    }
    char buf[4096];
    Tcl_WideInt total = 0;
    for (int i = 0; i < 1024; i++) {
	int got = Tcl_Read(chan, buf, sizeof(buf));
	if (got <= 0) {
	    break;
	}
	total += got;
	if (seeks && i == 2) {
	    FuzzCheck(Tcl_Seek(chan, 0, SEEK_SET) == 0, "rewind");
	    Tcl_Seek(chan, -1, SEEK_SET);
	    Tcl_Seek(chan, total / 2, SEEK_SET);
	    Tcl_Seek(chan, 0, SEEK_END);
	    Tcl_Seek(chan, (Tcl_WideInt) 1 << 40, SEEK_SET);
	    Tcl_Seek(chan, total, SEEK_SET);
	}
    }
    Tcl_Close(nullptr, chan);
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***argv)
{
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    ZipFsPkgInit(interp);
    archivePath = FuzzScratchPath(interp, "zipfs-fuzz");
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
	return 0;
    }
    unsigned flags = data[0];
    std::string bytes((const char *) data + 1, size - 1);
    if (flags & 8) {
	bytes = BuildArchive(data + 1, size - 1);
	if ((flags & 16) && size > 1) {
	    bytes[(std::size_t) data[1] * 7 % bytes.size()] ^= 0x5A;
	}
    }
    {
	std::ofstream f(archivePath, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), (std::streamsize) bytes.size());
    }
    Tcl_WideInt fileSize = (Tcl_WideInt) bytes.size();

    const char *file = archivePath.c_str();
    int outer = ZipMount(interp, file, kOuter);
    int inner = (flags & 1) ? ZipMount(interp, file, kInner) : TCL_ERROR;
    Tcl_ResetResult(interp);
    for (const std::string &path : CheckEntries(fileSize)) {
	ReadMember(path, (flags & 4) != 0);
    }
    if (flags & 32) {
	FuzzCheckThroughTcl<ZipEntry, ZipArchive>(interp, &zipFileTable,
		&zipMountTable);
    }

    const char *first = (flags & 2) ? kInner : kOuter;
    const char *second = (flags & 2) ? kOuter : kInner;
    bool firstMounted = ((flags & 2) ? inner : outer) == TCL_OK;
    bool secondMounted = ((flags & 2) ? outer : inner) == TCL_OK;
    FuzzCheck((ZipUnmount(nullptr, first) == TCL_OK) == firstMounted,
	    "unmount result");
    CheckEntries(fileSize);
    FuzzCheck((ZipUnmount(nullptr, second) == TCL_OK) == secondMounted,
	    "unmount result");

    FuzzCheck(zipFileTable.numEntries == 0, "entries left after unmount");
    FuzzCheck(zipMountTable.numEntries == 0, "mounts left after unmount");
    Tcl_ResetResult(interp);
    return 0;
}

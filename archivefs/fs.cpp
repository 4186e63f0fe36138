/*
 * fs.cpp --
 *
 *	The archive filesystem as Tcl sees it: the Tcl_Filesystem table and
 *	its procedures. Every answer comes from the entry tables the mounts
 *	fill; the filesystem is read-only, so the slots that would create,
 *	delete, rename, copy into, link or touch anything stay empty and Tcl
 *	makes those operations fail.
 */

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "archivefs/channel.h"
#include "archivefs/format.h"
#include "archivefs/mount.h"
#include "archivefs/paths.h"
#include "constants.h"

/*
 * Access modes as Tcl passes them (the C library's values on every
 * platform Tcl runs on).
 */
static constexpr int ACCESS_WRITE = 2;
static constexpr int ACCESS_EXECUTE = 1;

/* The attributes of an entry, in the order `file attributes` lists them. */
enum ArchiveAttribute {
    ATTR_MOUNTPOINT, ATTR_SIZE, ATTR_OFFSET, ATTR_COMPRESSION,
    ATTR_COMPRESSEDSIZE, ATTR_ARCHIVE, ATTR_COUNT
};
static const char *const archiveAttributeNames[ATTR_COUNT + 1] = {
    "-mountpoint", "-size", "-offset", "-compression", "-compressedsize",
    "-archive", nullptr
};

static inline ArchiveEntry *
EntryOf(Tcl_Obj *pathPtr)
{
    return GetEntry<ArchiveEntry>(pathPtr, &ArchiveFilesystem);
}

/*
 *----------------------------------------------------------------------
 *
 * ArchivePathInFilesystem --
 *
 *	Claims a path when its lookup key names an entry of a mount; where
 *	a root without a drive is drive-relative, also when the key without
 *	its drive does (DriveLessKey).
 *
 * Results:
 *	TCL_OK with the entry in *clientDataPtr, or -1 when the path is not
 *	this filesystem's.
 *
 * Side effects:
 *	The entry gains a reference, which the path object holds as its
 *	internal representation.
 *
 *----------------------------------------------------------------------
 */

static int
ArchivePathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr)
{
    if (!archiveFsInitialized) {
	return -1;
    }
    TclString key(AbsolutePath(Tcl_GetString(pathPtr)));
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&archiveFileTable, key.get());
    const char *driveLess = DriveLessKey(key.get());
    if (hPtr == nullptr && driveLess != nullptr) {
	hPtr = Tcl_FindHashEntry(&archiveFileTable, driveLess);
    }
    if (hPtr == nullptr) {
	return -1;
    }
    ArchiveEntry *entry = (ArchiveEntry *) Tcl_GetHashValue(hPtr);
    ArchiveEntryRetain(entry);
    *clientDataPtr = entry;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveDupInternalRep, ArchiveFreeInternalRep --
 *
 *	Copy and release the internal representation of a path object.
 *
 * Results:
 *	ArchiveDupInternalRep: the same entry.
 *
 * Side effects:
 *	The entry's reference count goes up or down; the last release frees
 *	it. Only the entry is touched: Tcl may free a path's representation
 *	long after the entry's archive was unmounted.
 *
 *----------------------------------------------------------------------
 */

static ClientData
ArchiveDupInternalRep(ClientData clientData)
{
    ArchiveEntryRetain((ArchiveEntry *) clientData);
    return clientData;
}

static void
ArchiveFreeInternalRep(ClientData clientData)
{
    ArchiveEntryRelease((ArchiveEntry *) clientData);
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveInternalToNormalized --
 *
 *	The full path of an entry: its mount point's key, then the names of
 *	the directories down to it and its own name.
 *
 * Results:
 *	A new value (reference count 0).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ArchiveInternalToNormalized(ClientData clientData)
{
    ArchiveEntry *entry = (ArchiveEntry *) clientData;
    if (entry->parent == nullptr) {
	return Tcl_DuplicateObj(entry->name);
    }
    Tcl_Obj *parentPath = ArchiveInternalToNormalized(entry->parent);
    Tcl_IncrRefCount(parentPath);
    Tcl_Obj *path = JoinChildPath(parentPath, entry->name);
    Tcl_IncrRefCount(path);
    Tcl_DecrRefCount(parentPath);
    /* Hand it over with no reference held. */
    Tcl_Obj *result = Tcl_DuplicateObj(path);
    Tcl_DecrRefCount(path);
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFilesystemPathType, ArchiveFilesystemSeparator --
 *
 *	The type of every path of the filesystem (the archive magic) and its
 *	separator (a slash).
 *
 * Results:
 *	A new value.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ArchiveFilesystemPathType(Tcl_Obj *)
{
    return Tcl_NewStringObj(ARCHIVE_MAGIC, (int) ARCHIVE_MAGIC_LEN);
}

static Tcl_Obj *
ArchiveFilesystemSeparator(Tcl_Obj *)
{
    return Tcl_NewStringObj("/", 1);
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveStat --
 *
 *	Fills a stat buffer for an entry: a read-only directory or regular
 *	file, the member's size and its modification time as all three
 *	times; every other field 0.
 *
 * Results:
 *	0, or -1 when the path has no entry.
 *
 * Side effects:
 *	The buffer is overwritten.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveStat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf)
{
    ArchiveEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr) {
	return -1;
    }
    std::memset(buf, 0, sizeof(*buf));
    buf->st_mode = (entry->isDirectory ? S_IFDIR : S_IFREG) | 0555;
    /* The full 64-bit size: members may be larger than 4 GiB. */
    buf->st_size = entry->size;
    buf->st_atime = entry->mtime;
    buf->st_mtime = entry->mtime;
    buf->st_ctime = entry->mtime;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveAccess --
 *
 *	Access test: every entry exists and is readable; nothing is
 *	writable or executable.
 *
 * Results:
 *	0 when allowed, -1 otherwise.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveAccess(Tcl_Obj *pathPtr, int mode)
{
    if (mode & (ACCESS_WRITE | ACCESS_EXECUTE)) {
	return -1;
    }
    return EntryOf(pathPtr) != nullptr ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveMatchInDirectory --
 *
 *	Lists the entries of a directory that match a pattern and the type
 *	filter; with no pattern, tests the path itself against the filter;
 *	with the mount-point type, lists mount points (AppendMountPoints).
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the not-a-directory message when the path
 *	has no entry.
 *
 * Side effects:
 *	Appends matching paths to the result list.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveMatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result,
	Tcl_Obj *pathPtr, const char *pattern, Tcl_GlobTypeData *types)
{
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT)) {
	return AppendMountPoints(result, pathPtr, pattern, &archiveMountTable,
		(ArchiveInfo *) nullptr);
    }
    ArchiveEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr) {
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp,
		    Tcl_NewStringObj(ARCHIVE_NOT_DIRECTORY_MSG, -1));
	}
	return TCL_ERROR;
    }
    if (pattern == nullptr) {
	if (MatchGlobType(entry, types)) {
	    Tcl_ListObjAppendElement(nullptr, result, pathPtr);
	}
	return TCL_OK;
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&entry->children, &search);
	    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	ArchiveEntry *child = (ArchiveEntry *) Tcl_GetHashValue(hPtr);
	if (MatchGlobType(child, types)
		&& Tcl_StringCaseMatch(Tcl_GetString(child->name), pattern,
			TCL_MATCH_NOCASE)) {
	    Tcl_ListObjAppendElement(nullptr, result,
		    JoinChildPath(pathPtr, child->name));
	}
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveListVolumes --
 *
 *	The filesystem adds no volumes. Mount points are ordinary absolute
 *	paths: reported as volumes, Tcl would take every path beginning with
 *	a mount point's text as lying on that volume (/apple/x would split
 *	as /app, le, x while /app is mounted). On Windows, too, where a
 *	drive-less mount point is reached through the current drive's
 *	paths instead (DriveLessKey).
 *
 * Results:
 *	NULL: no volumes.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ArchiveListVolumes(void)
{
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFileAttrStrings, ArchiveFileAttrsGet, ArchiveFileAttrsSet --
 *
 *	The six read-only attributes of an entry: its mount point, size,
 *	data offset, compression method, stored size and archive.
 *
 * Results:
 *	The name table; TCL_OK with a new value in *valuePtr; TCL_ERROR (no
 *	message) for a path without entry, an unknown index and every set.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static const char *const *
ArchiveFileAttrStrings(Tcl_Obj *, Tcl_Obj **objPtrRef)
{
    *objPtrRef = nullptr;
    return archiveAttributeNames;
}

static int
ArchiveFileAttrsGet(Tcl_Interp *, int index, Tcl_Obj *pathPtr,
	Tcl_Obj **valuePtr)
{
    ArchiveEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr || index < 0 || index >= ATTR_COUNT) {
	return TCL_ERROR;
    }
    switch ((ArchiveAttribute) index) {
    case ATTR_MOUNTPOINT:
	*valuePtr = Tcl_NewStringObj(Tcl_GetString(entry->archive->mountPoint), -1);
	break;
    case ATTR_SIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->size);
	break;
    case ATTR_OFFSET:
	*valuePtr = Tcl_NewWideIntObj(entry->dataOffset);
	break;
    case ATTR_COMPRESSION:
	*valuePtr = Tcl_NewStringObj(
		entry->method == ARCHIVE_METHOD_DEFLATE ? ARCHIVE_METHOD_NAME_DEFLATE
		: entry->method == ARCHIVE_METHOD_LZMA ? ARCHIVE_METHOD_NAME_LZMA
		: ARCHIVE_METHOD_NAME_STORED, -1);
	break;
    case ATTR_COMPRESSEDSIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->storedSize);
	break;
    case ATTR_ARCHIVE:
	*valuePtr = Tcl_NewStringObj(Tcl_GetString(entry->archive->archivePath), -1);
	break;
    case ATTR_COUNT:
	return TCL_ERROR;
    }
    return TCL_OK;
}

static int
ArchiveFileAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChdir --
 *
 *	Agrees to a directory of the archive as Tcl's current directory.
 *
 * Results:
 *	0 for a directory entry, -1 otherwise.
 *
 * Side effects:
 *	None (Tcl keeps the current directory itself).
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveChdir(Tcl_Obj *pathPtr)
{
    ArchiveEntry *entry = EntryOf(pathPtr);
    return (entry != nullptr && entry->isDirectory) ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveReadOnly, ArchiveRemoveDirectory --
 *
 *	Making, removing and deleting anything in an archive fails with
 *	EROFS. (Left empty, Tcl would report ENOENT, which its file delete
 *	takes for a file already gone: deleting a member would seem to
 *	succeed while the member stays.)
 *
 * Results:
 *	TCL_ERROR, the failure result of these slots.
 *
 * Side effects:
 *	Sets the error number; ArchiveRemoveDirectory names the directory
 *	in *errorPtr (with a reference, which the caller releases).
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveReadOnly(Tcl_Obj *)
{
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

static int
ArchiveRemoveDirectory(Tcl_Obj *pathPtr, int, Tcl_Obj **errorPtr)
{
    Tcl_IncrRefCount(pathPtr);
    *errorPtr = pathPtr;
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

/*
 * The filesystem table. The empty slots get Tcl's defaults: renaming,
 * copying into the archive, links and times fail; lstat is stat; copying
 * out and loading go through the member's channel.
 */
const Tcl_Filesystem ArchiveFilesystem = {
    ARCHIVE_FS_TYPE_NAME,		/* typeName */
    sizeof(Tcl_Filesystem),		/* structureLength */
    TCL_FILESYSTEM_VERSION_1,		/* version */
    ArchivePathInFilesystem,		/* pathInFilesystemProc */
    ArchiveDupInternalRep,		/* dupInternalRepProc */
    ArchiveFreeInternalRep,		/* freeInternalRepProc */
    ArchiveInternalToNormalized,	/* internalToNormalizedProc */
    nullptr,				/* createInternalRepProc */
    nullptr,				/* normalizePathProc */
    ArchiveFilesystemPathType,		/* filesystemPathTypeProc */
    ArchiveFilesystemSeparator,		/* filesystemSeparatorProc */
    ArchiveStat,			/* statProc */
    ArchiveAccess,			/* accessProc */
    ArchiveOpenFileChannel,		/* openFileChannelProc */
    ArchiveMatchInDirectory,		/* matchInDirectoryProc */
    nullptr,				/* utimeProc */
    nullptr,				/* linkProc */
    ArchiveListVolumes,			/* listVolumesProc */
    ArchiveFileAttrStrings,		/* fileAttrStringsProc */
    ArchiveFileAttrsGet,		/* fileAttrsGetProc */
    ArchiveFileAttrsSet,		/* fileAttrsSetProc */
    ArchiveReadOnly,			/* createDirectoryProc */
    ArchiveRemoveDirectory,		/* removeDirectoryProc */
    ArchiveReadOnly,			/* deleteFileProc */
    nullptr,				/* copyFileProc */
    nullptr,				/* renameFileProc */
    nullptr,				/* copyDirectoryProc */
    nullptr,				/* lstatProc */
    nullptr,				/* loadFileProc */
    nullptr,				/* getCwdProc */
    ArchiveChdir,			/* chdirProc */
};

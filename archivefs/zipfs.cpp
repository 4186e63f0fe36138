/*
 * zipfs.cpp --
 *
 *	The ZIP filesystem as Tcl sees it: the Tcl_Filesystem table and its
 *	procedures, the package init procedure and the zipfs_mount and
 *	zipfs_unmount commands. Every answer comes from the entry tables the
 *	mounts fill; the filesystem is read-only.
 */

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "archivefs/paths.h"
#include "archivefs/zipmount.h"
#include "constants.h"

/* Access modes as Tcl passes them. */
static constexpr int ACCESS_WRITE = 2;
static constexpr int ACCESS_EXECUTE = 1;

/* The attributes of an entry, in the order `file attributes` lists them. */
enum ZipAttribute {
    ATTR_MOUNTPOINT, ATTR_SIZE, ATTR_CRC, ATTR_COMPRESSEDSIZE, ATTR_ARCHIVE,
    ATTR_OFFSET, ATTR_COUNT
};
static const char *const zipAttributeNames[ATTR_COUNT + 1] = {
    "-mountpoint", "-size", "-crc", "-compressedsize", "-archive", "-offset",
    nullptr
};

static inline ZipEntry *
EntryOf(Tcl_Obj *pathPtr)
{
    return GetEntry<ZipEntry>(pathPtr, &ZipFilesystem);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipPathInFilesystem --
 *
 *	Claims a path when its lookup key names an entry of a mount; where
 *	a root without a drive is drive-relative, also when the key without
 *	its drive does (DriveLessKey).
 *
 * Results:
 *	TCL_OK with the entry in *clientDataPtr, or -1.
 *
 * Side effects:
 *	The entry gains a reference, held by the path object.
 *
 *----------------------------------------------------------------------
 */

static int
ZipPathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr)
{
    if (!zipFsInitialized) {
	return -1;
    }
    TclString key(AbsolutePath(Tcl_GetString(pathPtr)));
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&zipFileTable, key.get());
    const char *driveLess = DriveLessKey(key.get());
    if (hPtr == nullptr && driveLess != nullptr) {
	hPtr = Tcl_FindHashEntry(&zipFileTable, driveLess);
    }
    if (hPtr == nullptr) {
	return -1;
    }
    ZipEntry *entry = (ZipEntry *) Tcl_GetHashValue(hPtr);
    ZipEntryRetain(entry);
    *clientDataPtr = entry;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipDupInternalRep, ZipFreeInternalRep --
 *
 *	Copy and release the internal representation of a path object.
 *
 * Results:
 *	ZipDupInternalRep: the same entry.
 *
 * Side effects:
 *	The entry's reference count goes up or down; the last release
 *	frees it.
 *
 *----------------------------------------------------------------------
 */

static ClientData
ZipDupInternalRep(ClientData clientData)
{
    ZipEntryRetain((ZipEntry *) clientData);
    return clientData;
}

static void
ZipFreeInternalRep(ClientData clientData)
{
    ZipEntryRelease((ZipEntry *) clientData);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipInternalToNormalized --
 *
 *	The full path of an entry: its mount point's key, then the names of
 *	the directories down to it and its own name.
 *
 * Results:
 *	A new value (reference count 0).
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ZipInternalToNormalized(ClientData clientData)
{
    ZipEntry *entry = (ZipEntry *) clientData;
    if (entry->parent == nullptr) {
	return Tcl_DuplicateObj(entry->name);
    }
    Tcl_Obj *parentPath = ZipInternalToNormalized(entry->parent);
    Tcl_IncrRefCount(parentPath);
    Tcl_Obj *path = JoinChildPath(parentPath, entry->name);
    Tcl_IncrRefCount(path);
    Tcl_DecrRefCount(parentPath);
    Tcl_Obj *result = Tcl_DuplicateObj(path);
    Tcl_DecrRefCount(path);
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipFilesystemPathType, ZipFilesystemSeparator --
 *
 *	The type of every path of the filesystem and its separator.
 *
 * Results:
 *	A new value.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ZipFilesystemPathType(Tcl_Obj *)
{
    return Tcl_NewStringObj(ZIP_PATH_TYPE, -1);
}

static Tcl_Obj *
ZipFilesystemSeparator(Tcl_Obj *)
{
    return Tcl_NewStringObj("/", 1);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipStat --
 *
 *	Fills a stat buffer for an entry: a read-only directory or regular
 *	file, the member's size and its modification time as all three
 *	times; every other field 0.
 *
 * Results:
 *	0, or -1 when the path has no entry.
 *
 *----------------------------------------------------------------------
 */

static int
ZipStat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf)
{
    ZipEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr) {
	return -1;
    }
    std::memset(buf, 0, sizeof(*buf));
    buf->st_mode = (entry->isDirectory ? S_IFDIR : S_IFREG) | 0555;
    buf->st_size = entry->size;
    buf->st_atime = entry->mtime;
    buf->st_mtime = entry->mtime;
    buf->st_ctime = entry->mtime;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipAccess --
 *
 *	Every entry exists and is readable; nothing is writable or
 *	executable.
 *
 * Results:
 *	0 when allowed, -1 otherwise.
 *
 *----------------------------------------------------------------------
 */

static int
ZipAccess(Tcl_Obj *pathPtr, int mode)
{
    if (mode & (ACCESS_WRITE | ACCESS_EXECUTE)) {
	return -1;
    }
    return EntryOf(pathPtr) != nullptr ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipMatchInDirectory --
 *
 *	Lists the entries of a directory that match a pattern and the type
 *	filter; with no pattern, tests the path itself against the filter;
 *	with the mount-point type, lists the mount points directly in the
 *	directory (AppendMountPoints).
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
ZipMatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr,
	const char *pattern, Tcl_GlobTypeData *types)
{
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT)) {
	return AppendMountPoints(result, pathPtr, pattern, &zipMountTable,
		(ZipArchive *) nullptr);
    }
    ZipEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr) {
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp,
		    Tcl_NewStringObj(ZIP_NOT_DIRECTORY_MSG, -1));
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
	ZipEntry *child = (ZipEntry *) Tcl_GetHashValue(hPtr);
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
 * ZipListVolumes --
 *
 *	The filesystem adds no volumes: reported as volumes, mount points
 *	would make Tcl take every path that begins with a mount point's
 *	text (/zipper for /zip) as lying on that volume.
 *
 * Results:
 *	NULL.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
ZipListVolumes(void)
{
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipFileAttrStrings, ZipFileAttrsGet, ZipFileAttrsSet --
 *
 *	The six read-only attributes of an entry: its mount point, size,
 *	CRC-32 (signed, as Tcl integers are), compressed size, archive and
 *	local header offset.
 *
 * Results:
 *	The name table; TCL_OK with a new value in *valuePtr; TCL_ERROR (no
 *	message) for a path without entry, an unknown index and every set.
 *
 *----------------------------------------------------------------------
 */

static const char *const *
ZipFileAttrStrings(Tcl_Obj *, Tcl_Obj **objPtrRef)
{
    *objPtrRef = nullptr;
    return zipAttributeNames;
}

static int
ZipFileAttrsGet(Tcl_Interp *, int index, Tcl_Obj *pathPtr, Tcl_Obj **valuePtr)
{
    ZipEntry *entry = EntryOf(pathPtr);
    if (entry == nullptr || index < 0 || index >= ATTR_COUNT) {
	return TCL_ERROR;
    }
    switch ((ZipAttribute) index) {
    case ATTR_MOUNTPOINT:
	*valuePtr = Tcl_DuplicateObj(entry->archive->mountPoint);
	break;
    case ATTR_SIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->size);
	break;
    case ATTR_CRC:
	*valuePtr = Tcl_NewIntObj((int32_t) entry->crc32);
	break;
    case ATTR_COMPRESSEDSIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->compressedSize);
	break;
    case ATTR_ARCHIVE:
	*valuePtr = Tcl_DuplicateObj(entry->archive->archivePath);
	break;
    case ATTR_OFFSET:
	*valuePtr = Tcl_NewWideIntObj(entry->localHeaderOffset);
	break;
    case ATTR_COUNT:
	return TCL_ERROR;
    }
    return TCL_OK;
}

static int
ZipFileAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChdir --
 *
 *	Agrees to a directory of a mount as Tcl's current directory.
 *
 * Results:
 *	0 for a directory entry, -1 otherwise.
 *
 *----------------------------------------------------------------------
 */

static int
ZipChdir(Tcl_Obj *pathPtr)
{
    ZipEntry *entry = EntryOf(pathPtr);
    return (entry != nullptr && entry->isDirectory) ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipReadOnly, ZipRemoveDirectory --
 *
 *	Making, removing and deleting anything fails with EROFS. (Left
 *	empty, Tcl would report ENOENT, which its file delete takes for a
 *	file already gone: deleting a member would seem to succeed.)
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the error number; ZipRemoveDirectory names the directory in
 *	*errorPtr (with a reference, which the caller releases).
 *
 *----------------------------------------------------------------------
 */

static int
ZipReadOnly(Tcl_Obj *)
{
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

static int
ZipRemoveDirectory(Tcl_Obj *pathPtr, int, Tcl_Obj **errorPtr)
{
    Tcl_IncrRefCount(pathPtr);
    *errorPtr = pathPtr;
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

const Tcl_Filesystem ZipFilesystem = {
    ZIP_FS_TYPE_NAME,			/* typeName */
    sizeof(Tcl_Filesystem),		/* structureLength */
    TCL_FILESYSTEM_VERSION_1,		/* version */
    ZipPathInFilesystem,		/* pathInFilesystemProc */
    ZipDupInternalRep,			/* dupInternalRepProc */
    ZipFreeInternalRep,			/* freeInternalRepProc */
    ZipInternalToNormalized,		/* internalToNormalizedProc */
    nullptr,				/* createInternalRepProc */
    nullptr,				/* normalizePathProc */
    ZipFilesystemPathType,		/* filesystemPathTypeProc */
    ZipFilesystemSeparator,		/* filesystemSeparatorProc */
    ZipStat,				/* statProc */
    ZipAccess,				/* accessProc */
    ZipOpenFileChannel,			/* openFileChannelProc */
    ZipMatchInDirectory,		/* matchInDirectoryProc */
    nullptr,				/* utimeProc */
    nullptr,				/* linkProc */
    ZipListVolumes,			/* listVolumesProc */
    ZipFileAttrStrings,			/* fileAttrStringsProc */
    ZipFileAttrsGet,			/* fileAttrsGetProc */
    ZipFileAttrsSet,			/* fileAttrsSetProc */
    ZipReadOnly,			/* createDirectoryProc */
    ZipRemoveDirectory,			/* removeDirectoryProc */
    ZipReadOnly,			/* deleteFileProc */
    nullptr,				/* copyFileProc */
    nullptr,				/* renameFileProc */
    nullptr,				/* copyDirectoryProc */
    nullptr,				/* lstatProc */
    nullptr,				/* loadFileProc */
    nullptr,				/* getCwdProc */
    ZipChdir,				/* chdirProc */
};

/*
 *----------------------------------------------------------------------
 *
 * ZipMountObjCmd --
 *
 *	zipfs_mount ?archive? ?mountpoint?
 *
 * Results:
 *	That of ZipMount: the list of mounted archives, the mount point of
 *	an archive, or the mount point of a new mount.
 *
 * Side effects:
 *	May mount an archive.
 *
 *----------------------------------------------------------------------
 */

static int
ZipMountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 1, objv, ZIP_MOUNT_USAGE);
	return TCL_ERROR;
    }
    return ZipMount(interp, objc > 1 ? Tcl_GetString(objv[1]) : nullptr,
	    objc > 2 ? Tcl_GetString(objv[2]) : nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipUnmountObjCmd --
 *
 *	zipfs_unmount mountpoint
 *
 * Results:
 *	TCL_OK with an empty result, or TCL_ERROR naming the mount point
 *	when nothing is mounted there.
 *
 * Side effects:
 *	Unmounts every mount at the mount point.
 *
 *----------------------------------------------------------------------
 */

static int
ZipUnmountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, ZIP_UNMOUNT_USAGE);
	return TCL_ERROR;
    }
    return ZipUnmount(interp, Tcl_GetString(objv[1]));
}

/*
 *----------------------------------------------------------------------
 *
 * ZipFsPkgInit --
 *
 *	Initialises the ZIP filesystem package in an interpreter:
 *	registration (once), the package, and zipfs_mount and
 *	zipfs_unmount in interpreters that are not safe.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Creates commands; provides the package.
 *
 *----------------------------------------------------------------------
 */

int
ZipFsPkgInit(Tcl_Interp *interp)
{
    ZipFsInit(interp);
    if (!Tcl_IsSafe(interp)) {
	Tcl_CreateObjCommand(interp, CMD_ZIPFS_MOUNT, ZipMountObjCmd, nullptr,
		nullptr);
	Tcl_CreateObjCommand(interp, CMD_ZIPFS_UNMOUNT, ZipUnmountObjCmd,
		nullptr, nullptr);
    }
    return TCL_OK;
}

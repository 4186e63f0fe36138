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
#include <string>
#include <sys/stat.h>

#include "archivefs/channel.h"
#include "archivefs/format.h"
#include "archivefs/mount.h"
#include "archivefs/paths.h"
#include "constants.h"
#include "platform/platform.h"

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
 * DriveLessKey --
 *
 *	Where a path without a drive is relative to the current drive
 *	(PLATFORM_DRIVE_RELATIVE_ROOT), Tcl's normalisation puts the
 *	current drive in front of it: a mount point made at /app is asked
 *	for as C:/app/x, or Z:/app/x, whichever drive is current. A mount
 *	point without a drive therefore lies on every drive, and a key with
 *	a drive is also looked up without it. Entry keys begin with their
 *	mount point's key, so an entry found under a key without a drive
 *	always belongs to a mount point without one.
 *
 * Results:
 *	The key without its drive ("/app/x" for "c:/app/x", "" for "c:"),
 *	or NULL when the key has no drive or the platform has no
 *	drive-relative root.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static const char *
DriveLessKey(const char *key)
{
    if (!PLATFORM_DRIVE_RELATIVE_ROOT) {
	return nullptr;
    }
    /* Keys are lower-case. */
    bool drive = key[0] >= 'a' && key[0] <= 'z' && key[1] == ':';
    if (!drive || (key[2] != '/' && key[2] != '\0')) {
	return nullptr;
    }
    return key + 2;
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
    Tcl_Obj *path = Tcl_FSJoinToPath(parentPath, 1, &entry->name);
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
 * MountPointGlob --
 *
 *	The pattern for the mount points directly in a directory: the
 *	directory's key with its glob characters escaped, a slash and the
 *	pattern (nothing after the slash when there is none).
 *
 * Results:
 *	The pattern.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static std::string
MountPointGlob(const char *dirKey, const char *pattern)
{
    std::string glob;
    for (const char *p = dirKey; *p != '\0'; p++) {
	if (std::strchr("*?[]\\", *p) != nullptr) {
	    glob += '\\';
	}
	glob += *p;
    }
    glob += '/';
    if (pattern != nullptr) {
	glob += pattern;
    }
    return glob;
}

/*
 *----------------------------------------------------------------------
 *
 * AppendMountPoints --
 *
 *	Answers Tcl's question for the mount points that lie directly in a
 *	directory (of any filesystem). Each mount point is matched, without
 *	regard to case, against the directory's key (its glob characters
 *	escaped), a slash and the pattern; only direct children count, and
 *	each is spelled as Tcl's normalized directory, a slash and its last
 *	component, which is what Tcl cuts the relative name from. A mount
 *	point without a drive is matched against the directory's key
 *	without its drive where it lies on every drive (DriveLessKey).
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Appends to the result list.
 *
 *----------------------------------------------------------------------
 */

static int
AppendMountPoints(Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern)
{
    Tcl_Obj *normPtr = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
    if (normPtr == nullptr) {
	return TCL_OK;
    }
    int normLen;
    const char *norm = Tcl_GetStringFromObj(normPtr, &normLen);
    TclString fullKey(AbsolutePath(norm));
    const char *driveLessKey = DriveLessKey(fullKey.get());
    const std::string fullGlob = MountPointGlob(fullKey.get(), pattern);
    const std::string driveLessGlob = driveLessKey != nullptr
	    ? MountPointGlob(driveLessKey, pattern) : std::string();

    std::string prefix(norm, normLen);
    if (prefix.empty() || prefix.back() != '/') {
	prefix += '/';
    }

    Tcl_Obj *seen = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(seen);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&archiveMountTable, &search);
	    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	ArchiveInfo *info = (ArchiveInfo *) Tcl_GetHashValue(hPtr);
	const char *mount = Tcl_GetString(info->mountPoint);
	bool onEveryDrive = driveLessKey != nullptr && mount[0] == '/';
	const char *dirKey = onEveryDrive ? driveLessKey : fullKey.get();
	const std::string &glob = onEveryDrive ? driveLessGlob : fullGlob;
	std::size_t dirKeyLen = std::strlen(dirKey);
	if (std::strlen(mount) <= dirKeyLen + 1
		|| std::strchr(mount + dirKeyLen + 1, '/') != nullptr
		|| !Tcl_StringCaseMatch(mount, glob.c_str(), TCL_MATCH_NOCASE)) {
	    continue;
	}
	/* Several archives may share a mount point: list it once. */
	int n;
	Tcl_Obj **elems;
	Tcl_ListObjGetElements(nullptr, seen, &n, &elems);
	bool dup = false;
	for (int i = 0; i < n && !dup; i++) {
	    dup = std::strcmp(Tcl_GetString(elems[i]), mount) == 0;
	}
	if (dup) {
	    continue;
	}
	Tcl_ListObjAppendElement(nullptr, seen, info->mountPoint);
	std::string spelled = prefix + (mount + dirKeyLen + 1);
	Tcl_ListObjAppendElement(nullptr, result,
		Tcl_NewStringObj(spelled.data(), (int) spelled.size()));
    }
    Tcl_DecrRefCount(seen);
    return TCL_OK;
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
	return AppendMountPoints(result, pathPtr, pattern);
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
		    Tcl_FSJoinToPath(pathPtr, 1, &child->name));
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

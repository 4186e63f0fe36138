/*
 * fsshared.h --
 *
 *	The procedures of a read-only archive filesystem table that do not
 *	depend on the archive format: claiming paths, the path objects'
 *	internal representation, path type and separator, stat, access,
 *	chdir, directory listing, the attribute plumbing and the slots that
 *	fail because nothing can be changed. The own-format filesystem and
 *	the ZIP filesystem both use them.
 *
 *	The procedures are templates over a traits structure T with:
 *
 *	    T::Entry			the entry record (isDirectory, size,
 *					mtime, name, parent, children,
 *					archive)
 *	    T::Archive			the mount record
 *	    T::Filesystem()		the filesystem table
 *	    T::Initialized()		the tables below exist
 *	    T::FileTable(), T::MountTable()
 *	    T::Retain(e), T::Release(e)	an entry's reference count
 *	    T::PathType()		a new value: the type of every path
 *	    T::NOT_DIRECTORY_MSG	the listing's message for a path
 *					without entry
 *	    T::ATTRIBUTE_NAMES		the attribute names, NULL-terminated
 *	    T::GetAttribute(e, i, v)	TCL_OK with a new value in *v, or
 *					TCL_ERROR
 *
 *	Tcl may call every procedure from any thread. Each finds the path's
 *	entry without the lock (Tcl may first claim the path again, which
 *	takes it), then reads the entry and the tables with the lock held
 *	(FsLock), and makes the path values it returns after letting go of
 *	it. Nothing of the tables is cached in a path object but the entry
 *	itself, on which the path holds a reference.
 */

#ifndef CAPSULE_ARCHIVEFS_FSSHARED_H
#define CAPSULE_ARCHIVEFS_FSSHARED_H

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <tcl.h>

#include "archivefs/paths.h"

/*
 * Access modes as Tcl passes them (the C library's values on every
 * platform Tcl runs on).
 */
static constexpr int FS_ACCESS_WRITE = 2;
static constexpr int FS_ACCESS_EXECUTE = 1;

/* The path's entry, not yet checked (EntryServed, with the lock). */
template <typename T>
static inline typename T::Entry *
FsEntryOf(Tcl_Obj *pathPtr)
{
    return GetEntryRaw<typename T::Entry>(pathPtr, T::Filesystem());
}

/*
 *----------------------------------------------------------------------
 *
 * FsPathInFilesystem --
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

template <typename T>
static int
FsPathInFilesystem(Tcl_Obj *pathPtr, ClientData *clientDataPtr)
{
    TclString key(AbsolutePath(Tcl_GetString(pathPtr)));
    FsLock lock;
    if (!T::Initialized()) {
	return -1;
    }
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(T::FileTable(), key.get());
    const char *driveLess = DriveLessKey(key.get());
    if (hPtr == nullptr && driveLess != nullptr) {
	hPtr = Tcl_FindHashEntry(T::FileTable(), driveLess);
    }
    if (hPtr == nullptr) {
	return -1;
    }
    auto *entry = (typename T::Entry *) Tcl_GetHashValue(hPtr);
    T::Retain(entry);
    *clientDataPtr = entry;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * FsDupInternalRep, FsFreeInternalRep --
 *
 *	Copy and release the internal representation of a path object.
 *
 * Results:
 *	FsDupInternalRep: the same entry.
 *
 * Side effects:
 *	The entry's reference count goes up or down; the last release frees
 *	it. Only the entry is touched: Tcl may free a path's representation
 *	long after the entry's archive was unmounted.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static ClientData
FsDupInternalRep(ClientData clientData)
{
    FsLock lock;
    T::Retain((typename T::Entry *) clientData);
    return clientData;
}

template <typename T>
static void
FsFreeInternalRep(ClientData clientData)
{
    FsLock lock;
    T::Release((typename T::Entry *) clientData);
}

/*
 *----------------------------------------------------------------------
 *
 * FsInternalToNormalized --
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

template <typename T>
static Tcl_Obj *
FsInternalToNormalized(ClientData clientData)
{
    /* The names from the entry up to its mount point, copied with the
     * lock held: another mount may rename or move the entry. */
    std::vector<std::string> names;
    {
	FsLock lock;
	for (auto *e = (typename T::Entry *) clientData; e != nullptr;
		e = e->parent) {
	    names.emplace_back(e->name);
	}
    }
    Tcl_Obj *path = Tcl_NewStringObj(names.back().data(),
	    (int) names.back().size());
    Tcl_IncrRefCount(path);
    for (std::size_t i = names.size() - 1; i-- > 0; ) {
	Tcl_Obj *child = JoinChildPath(path, names[i].c_str());
	Tcl_IncrRefCount(child);
	Tcl_DecrRefCount(path);
	path = child;
    }
    /* Hand it over with no reference held. */
    Tcl_Obj *result = Tcl_DuplicateObj(path);
    Tcl_DecrRefCount(path);
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * FsPathType, FsSeparator --
 *
 *	The type of every path of the filesystem (T::PathType) and its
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

template <typename T>
static Tcl_Obj *
FsPathType(Tcl_Obj *)
{
    return T::PathType();
}

static inline Tcl_Obj *
FsSeparator(Tcl_Obj *)
{
    return Tcl_NewStringObj("/", 1);
}

/*
 *----------------------------------------------------------------------
 *
 * FsStat --
 *
 *	Fills a stat buffer for an entry: a read-only directory or regular
 *	file, the member's size and its modification time as all three
 *	times; every other field 0. A directory without a time of its own
 *	(every directory of the own format, and of a ZIP archive those that
 *	no record names) has its archive file's: Tcl on Windows takes a time
 *	of 0 for none, and file mtime fails.
 *
 * Results:
 *	0, or -1 when the path has no entry.
 *
 * Side effects:
 *	The buffer is overwritten.
 *
 *----------------------------------------------------------------------
 */

/*
 * A time for the stat buffer's time fields, which are 32-bit on 32-bit
 * Windows: a time outside their range is held at its limit instead of
 * wrapping into another century.
 */
template <typename TimeField>
static TimeField
FsStatTime(Tcl_WideInt t)
{
    if (sizeof(TimeField) < sizeof(Tcl_WideInt)) {
	const Tcl_WideInt low = (Tcl_WideInt) std::numeric_limits<TimeField>::min();
	const Tcl_WideInt high = (Tcl_WideInt) std::numeric_limits<TimeField>::max();
	t = t < low ? low : t > high ? high : t;
    }
    return (TimeField) t;
}

template <typename T>
static int
FsStat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf)
{
    typename T::Entry *entry = FsEntryOf<T>(pathPtr);
    FsLock lock;
    if (!EntryServed(entry)) {
	return -1;
    }
    std::memset(buf, 0, sizeof(*buf));
    buf->st_mode = (entry->isDirectory ? S_IFDIR : S_IFREG) | 0555;
    /* The full 64-bit size: members may be larger than 4 GiB. */
    buf->st_size = entry->size;
    const Tcl_WideInt mtime = entry->isDirectory && entry->mtime == 0
	    ? entry->archive->archiveMtime : (Tcl_WideInt) entry->mtime;
    buf->st_atime = FsStatTime<decltype(buf->st_mtime)>(mtime);
    buf->st_mtime = buf->st_atime;
    buf->st_ctime = buf->st_atime;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * FsAccess --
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

template <typename T>
static int
FsAccess(Tcl_Obj *pathPtr, int mode)
{
    if (mode & (FS_ACCESS_WRITE | FS_ACCESS_EXECUTE)) {
	return -1;
    }
    typename T::Entry *entry = FsEntryOf<T>(pathPtr);
    FsLock lock;
    return EntryServed(entry) ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * FsChdir --
 *
 *	Agrees to a directory of a mount as Tcl's current directory.
 *
 * Results:
 *	0 for a directory entry, -1 otherwise.
 *
 * Side effects:
 *	None (Tcl keeps the current directory itself).
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static int
FsChdir(Tcl_Obj *pathPtr)
{
    typename T::Entry *entry = FsEntryOf<T>(pathPtr);
    FsLock lock;
    return (EntryServed(entry) && entry->isDirectory) ? 0 : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * FsMatchInDirectory --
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

template <typename T>
static int
FsMatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr,
	const char *pattern, Tcl_GlobTypeData *types)
{
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT)) {
	return AppendMountPoints(result, pathPtr, pattern, T::MountTable(),
		(typename T::Archive *) nullptr);
    }
    typename T::Entry *entry = FsEntryOf<T>(pathPtr);
    bool served, passes = false;
    std::vector<std::string> names;	/* the matching children's */
    {
	FsLock lock;
	served = EntryServed(entry);
	if (served && pattern == nullptr) {
	    passes = MatchGlobType(entry, types);
	} else if (served) {
	    Tcl_HashSearch search;
	    for (Tcl_HashEntry *hPtr = entry->children
		    ? Tcl_FirstHashEntry(entry->children, &search) : nullptr;
		    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
		auto *child = (typename T::Entry *) Tcl_GetHashValue(hPtr);
		const char *name = child->name;
		if (MatchGlobType(child, types)
			&& Tcl_StringCaseMatch(name, pattern, TCL_MATCH_NOCASE)) {
		    names.emplace_back(name);
		}
	    }
	}
    }
    if (!served) {
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp,
		    Tcl_NewStringObj(T::NOT_DIRECTORY_MSG, -1));
	}
	return TCL_ERROR;
    }
    if (passes) {
	Tcl_ListObjAppendElement(nullptr, result, pathPtr);
    }
    for (const std::string &name : names) {
	Tcl_ListObjAppendElement(nullptr, result,
		JoinChildPath(pathPtr, name.c_str()));
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * FsListVolumes --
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

static inline Tcl_Obj *
FsListVolumes(void)
{
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * FsFileAttrStrings, FsFileAttrsGet, FsFileAttrsSet --
 *
 *	The read-only attributes of an entry: the names T::ATTRIBUTE_NAMES,
 *	the values T::GetAttribute gives.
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

template <typename T>
static const char *const *
FsFileAttrStrings(Tcl_Obj *, Tcl_Obj **objPtrRef)
{
    *objPtrRef = nullptr;
    return T::ATTRIBUTE_NAMES;
}

template <typename T>
static int
FsFileAttrsGet(Tcl_Interp *, int index, Tcl_Obj *pathPtr, Tcl_Obj **valuePtr)
{
    typename T::Entry *entry = FsEntryOf<T>(pathPtr);
    FsLock lock;
    if (!EntryServed(entry) || index < 0) {
	return TCL_ERROR;
    }
    return T::GetAttribute(entry, index, valuePtr);
}

static inline int
FsFileAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * FsReadOnly, FsRemoveDirectory --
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
 *	Sets the error number; FsRemoveDirectory names the directory in
 *	*errorPtr (with a reference, which the caller releases).
 *
 *----------------------------------------------------------------------
 */

static inline int
FsReadOnly(Tcl_Obj *)
{
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

static inline int
FsRemoveDirectory(Tcl_Obj *pathPtr, int, Tcl_Obj **errorPtr)
{
    Tcl_IncrRefCount(pathPtr);
    *errorPtr = pathPtr;
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

/*
 * The filesystem table of a read-only archive filesystem. The empty slots
 * get Tcl's defaults: renaming, copying into the archive, links and times
 * fail; lstat is stat; copying out and loading go through the member's
 * channel.
 */
template <typename T>
static constexpr Tcl_Filesystem
FsTable(const char *typeName, Tcl_FSOpenFileChannelProc *openProc)
{
    return Tcl_Filesystem{
	typeName,			/* typeName */
	sizeof(Tcl_Filesystem),		/* structureLength */
	TCL_FILESYSTEM_VERSION_1,	/* version */
	FsPathInFilesystem<T>,		/* pathInFilesystemProc */
	FsDupInternalRep<T>,		/* dupInternalRepProc */
	FsFreeInternalRep<T>,		/* freeInternalRepProc */
	FsInternalToNormalized<T>,	/* internalToNormalizedProc */
	nullptr,			/* createInternalRepProc */
	nullptr,			/* normalizePathProc */
	FsPathType<T>,			/* filesystemPathTypeProc */
	FsSeparator,			/* filesystemSeparatorProc */
	FsStat<T>,			/* statProc */
	FsAccess<T>,			/* accessProc */
	openProc,			/* openFileChannelProc */
	FsMatchInDirectory<T>,		/* matchInDirectoryProc */
	nullptr,			/* utimeProc */
	nullptr,			/* linkProc */
	FsListVolumes,			/* listVolumesProc */
	FsFileAttrStrings<T>,		/* fileAttrStringsProc */
	FsFileAttrsGet<T>,		/* fileAttrsGetProc */
	FsFileAttrsSet,			/* fileAttrsSetProc */
	FsReadOnly,			/* createDirectoryProc */
	FsRemoveDirectory,		/* removeDirectoryProc */
	FsReadOnly,			/* deleteFileProc */
	nullptr,			/* copyFileProc */
	nullptr,			/* renameFileProc */
	nullptr,			/* copyDirectoryProc */
	nullptr,			/* lstatProc */
	nullptr,			/* loadFileProc */
	nullptr,			/* getCwdProc */
	FsChdir<T>,			/* chdirProc */
    };
}

#endif /* CAPSULE_ARCHIVEFS_FSSHARED_H */

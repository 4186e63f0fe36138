/*
 * paths.h --
 *
 *	Path procedures shared by the archive and ZIP filesystems: string
 *	copies, canonical joining and the case-blind lookup key, plus the
 *	per-filesystem entry and glob-type helpers (templates over the entry
 *	type, which both have the fields archive, isDirectory, parent and
 *	name).
 */

#ifndef CAPSULE_ARCHIVEFS_PATHS_H
#define CAPSULE_ARCHIVEFS_PATHS_H

#include <cstring>
#include <set>
#include <string>
#include <tcl.h>

#include "tclmutex.h"

/* Lowers the ASCII capital letters of a string in place. */
void	LowerAscii(char *s);
/* New Tcl_Alloc'ed copy; ASCII letters lowered when lowerCase != 0. */
char *	DupString(const char *text, int lowerCase);
/* New Tcl_Alloc'ed string: tail joined to root and folded. */
char *	CanonicalPath(const char *root, const char *tail);
/* New Tcl_Alloc'ed lookup key of a path (absolute, lower, '/', folded). */
char *	AbsolutePath(const char *path);
/* The same in the path's own case (AbsolutePath of it is the key). */
char *	AbsolutePathInCase(const char *path);
/* New Tcl_Alloc'ed spelling of an archive's path: "~" replaced, then
 * AbsolutePathInCase (links not resolved). */
char *	ArchiveSpelledPath(const char *path);

/*
 * The path of a directory's child: Tcl_FSJoinToPath of the directory
 * and the child's name, with a name that begins with "~" joined as
 * "./~name", since Tcl would take it for a user's home directory and drop
 * the directory. The result has no reference held.
 */
Tcl_Obj *	JoinChildPath(Tcl_Obj *dirPtr, const char *name);

/*
 * The one lock of both filesystems' process-wide state, for interpreters
 * in any number of threads: the entry and mount tables, the reference
 * counts of entries and mount records, the fields of entries (a mount in
 * another thread may take an entry over), the archive key and the
 * channel-name counters. It is held only around work on that state and
 * never while calling into Tcl's filesystem or channel layer, which may
 * come back into either filesystem (claiming a path, normalising it,
 * opening an archive that is itself a member); so it is never taken
 * twice by one thread.
 */
inline Tcl_Mutex archiveFsMutex = nullptr;

struct FsLock : TclMutexLock {
    FsLock() : TclMutexLock(&archiveFsMutex) {}
};

/* RAII owner of a Tcl_Alloc'ed string. */
struct TclString {
    char *s;
    explicit TclString(char *p) : s(p) {}
    TclString(const TclString &) = delete;
    TclString &operator=(const TclString &) = delete;
    ~TclString() { if (s) Tcl_Free(s); }
    const char *get() const { return s; }
};

/*
 * The Tcl glob type filter applied to an entry: passes when no filter is
 * given, or when the entry is of one of the types asked for (the type
 * bits are ORed, as Tcl does: directory, file, mount point), types an
 * archive cannot hold never pass, and permission requests are answered
 * for read-only files (write and execute fail, hidden means a name
 * beginning with a dot).
 */
int	MatchGlobTypeBits(int isDirectory, int hasParent, const char *name,
	    Tcl_GlobTypeData *types);

template <typename Entry>
inline int
MatchGlobType(const Entry *entry, Tcl_GlobTypeData *types)
{
    return MatchGlobTypeBits(entry->isDirectory, entry->parent != nullptr,
	    entry->name, types);
}

/*
 * The entry Tcl keeps as the path's internal representation for the
 * given filesystem, whether or not its mount is still valid; lent, not
 * retained (the path object holds it). Called without the lock: Tcl may
 * ask the filesystem to claim the path again first.
 */
template <typename Entry>
inline Entry *
GetEntryRaw(Tcl_Obj *pathPtr, const Tcl_Filesystem *fsPtr)
{
    return (Entry *) Tcl_FSGetInternalRep(pathPtr, (Tcl_Filesystem *) fsPtr);
}

/* An entry that a mount still serves. With the lock held. */
template <typename Entry>
inline bool
EntryServed(const Entry *entry)
{
    return entry != nullptr && entry->archive != nullptr
	    && entry->archive->valid;
}

/*
 * The path's entry when its mount is still valid, else NULL. Without the
 * lock; what the caller then reads of the entry it reads with the lock.
 */
template <typename Entry>
inline Entry *
GetEntry(Tcl_Obj *pathPtr, const Tcl_Filesystem *fsPtr)
{
    Entry *entry = GetEntryRaw<Entry>(pathPtr, fsPtr);
    FsLock lock;
    return EntryServed(entry) ? entry : nullptr;
}

/*
 * The key without its drive ("/app/x" for "c:/app/x", "" for "c:") where
 * a path without a drive is relative to the current drive: Tcl's
 * normalisation puts the current drive in front of such a path, so a
 * mount point made without a drive lies on every drive. NULL when the key
 * has no drive or the platform has no drive-relative root.
 */
const char *	DriveLessKey(const char *key);

/*
 * The pattern for the mount points directly in a directory: the
 * directory's key with its glob characters escaped, a slash and the
 * pattern (nothing after the slash when there is none).
 */
std::string	MountPointGlob(const char *dirKey, const char *pattern);

/*
 * The name by which a directory of a mounted archive, of either
 * filesystem, spells the last component of a lookup key, or NULL when
 * neither has a directory below another there. With the lock held; the
 * name lasts while it is held.
 */
const char *	MountedDirectoryName(const char *key);

/*
 * Answers Tcl's question for the mount points that lie directly in a
 * directory (of any filesystem), from a mount table whose values are mount
 * records with a `mountPoint` key value. Each mount point is matched,
 * without regard to case, against the directory's key (its glob
 * characters escaped), a slash and the pattern; only direct children
 * count, each listed once and spelled as Tcl's normalized directory, a
 * slash and its last component, which is what Tcl cuts the relative name
 * from. The last component is spelled as a directory of an archive that
 * the mount point lies on spells it (MountedDirectoryName), so that Tcl,
 * which compares the paths of a listing as strings, lists the two as one;
 * else as the mount point's key. A mount point without a drive is matched
 * against the directory's key without its drive where it lies on every
 * drive (DriveLessKey). Always TCL_OK; appends to the result list. Takes
 * the lock for the walk of the mount table.
 */
template <typename Info>
inline int
AppendMountPoints(Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern,
	Tcl_HashTable *mountTable, const Info *)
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

    std::set<std::string> seen;
    Tcl_HashSearch search;
    FsLock lock;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(mountTable, &search);
	    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	const Info *info = (const Info *) Tcl_GetHashValue(hPtr);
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
	if (!seen.insert(mount).second) {
	    continue;
	}
	const char *name = MountedDirectoryName(mount);
	std::string spelled = prefix + (name != nullptr ? name
		: mount + dirKeyLen + 1);
	Tcl_ListObjAppendElement(nullptr, result,
		Tcl_NewStringObj(spelled.data(), (int) spelled.size()));
    }
    return TCL_OK;
}

#endif /* CAPSULE_ARCHIVEFS_PATHS_H */

/*
 * entrytable.h --
 *
 *	The bookkeeping both archive filesystems share: a file table of
 *	entries (one per file or directory a mount makes visible), a mount
 *	table of mount records, and the procedures that keep them, written
 *	once over the entry and mount-record types of a filesystem. Each
 *	filesystem keeps walking its own archive format and filling its own
 *	members' fields; everything here is the same for both.
 *
 *	Ownership: the file table holds one reference on each entry, each
 *	path object one more, each child one on its parent, so no entry is
 *	freed while anything can reach it. Each entry holds a reference on
 *	its mount record; the mount table holds one more until the unmount,
 *	which clears `valid` so that held entries are no longer served.
 *	Every mount keeps a list of the entries whose `archive` it is, and
 *	the mounts at one mount point are listed under its key, so an
 *	unmount touches only its own entries and mounts, whatever the number
 *	of other mounts.
 *
 *	Threads: every procedure here works on process-wide state and is
 *	called with the lock held (FsLock, paths.h), except those that say
 *	otherwise (MountUnmount), which takes it itself.
 *
 *	Memory: the entries a mount makes, and their names and keys, lie in
 *	the mount's allocation arena (arena.h). Each entry holds the arena
 *	it lies in (`home`) and the mount holds its own, so the arena goes
 *	when the mount and every entry made in it are gone, also when other
 *	mounts took some of those entries over.
 *
 *	An entry type has the fields refCount, name, archive, isDirectory,
 *	parent, children, key, home, mountPrev, mountNext, inFileTable,
 *	fileHash and childHash; a mount-record type has valid, archivePath,
 *	mountPoint, openPath, archiveMtime, refCount, firstEntry, mountHash,
 *	pointPrev, pointNext and arena.
 */

#ifndef CAPSULE_ARCHIVEFS_ENTRYTABLE_H
#define CAPSULE_ARCHIVEFS_ENTRYTABLE_H

#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <tcl.h>

#include "archivefs/arena.h"
#include "archivefs/paths.h"
#include "constants.h"

/*
 * The tables of one filesystem and what differs between the two: how an
 * entry that becomes a plain directory forgets the member it was.
 */
template <typename Entry, typename Mount>
struct EntryTables {
    Tcl_HashTable *fileTable;	/* lookup key -> entry */
    Tcl_HashTable *mountTable;	/* archive + separator + mount point ->
				 * mount record */
    Tcl_HashTable *pointTable;	/* mount point key -> the first of the
				 * mount records there (pointNext) */
    const int *tablesMade;	/* nonzero once the two tables exist */
    const Tcl_Filesystem *filesystem;
				/* told when the mounts change */
    const char *notMountedMsg;	/* appended to a name that no unmount
				 * found mounted */
    void (*clearMember)(Entry *entry);
				/* zeroes the member fields of the entry */
};

/*
 * The keys of a file table. A slot points at its entry's own key, which
 * lies in the entry's arena and outlives the slot, instead of holding a
 * copy; lookups hash and compare the strings as string keys would.
 * Tcl_GetHashKey gives the key string.
 */
inline unsigned int
EntryKeyHash(Tcl_HashTable *, void *keyPtr)
{
    unsigned int hash = 0;
    for (const unsigned char *p = (const unsigned char *) keyPtr; *p; p++) {
	hash += (hash << 3) + *p;
    }
    return hash;
}

inline int
EntryKeyEqual(void *keyPtr, Tcl_HashEntry *hPtr)
{
    return std::strcmp((const char *) keyPtr, hPtr->key.oneWordValue) == 0;
}

inline const Tcl_HashKeyType entryKeyType = {
    TCL_HASH_KEY_TYPE_VERSION, 0, EntryKeyHash, EntryKeyEqual, nullptr,
    nullptr
};

/* Makes a file table (empty). */
inline void
EntryFileTableInit(Tcl_HashTable *table)
{
    Tcl_InitCustomHashTable(table, TCL_CUSTOM_PTR_KEYS,
	    &entryKeyType);
}

/*
 * The archive file of a mount procedure, open for reading in binary, or
 * NULL with the error in the interpreter's result; closed on every way
 * out of the procedure. Its modification time (0 when Tcl cannot tell it)
 * is what the mount's directories report: both are had through Tcl's
 * filesystem layer, so an archive that is a member of a mounted archive
 * has that member's time.
 */
struct MountArchiveChannel {
    Tcl_Channel chan;
    Tcl_WideInt mtime = 0;

    MountArchiveChannel(Tcl_Interp *interp, const char *archive)
	    : chan(Tcl_OpenFileChannel(interp, archive, "r", 0)) {
	if (chan != nullptr && Tcl_SetChannelOption(interp, chan,
		"-translation", "binary") != TCL_OK) {
	    Tcl_Close(nullptr, chan);
	    chan = nullptr;
	}
	if (chan != nullptr) {
	    Tcl_Obj *path = Tcl_NewStringObj(archive, -1);
	    Tcl_IncrRefCount(path);
	    Tcl_StatBuf *buf = Tcl_AllocStatBuf();
	    if (Tcl_FSStat(path, buf) == 0) {
		mtime = Tcl_GetModificationTimeFromStat(buf);
	    }
	    Tcl_Free((char *) buf);
	    Tcl_DecrRefCount(path);
	}
    }
    MountArchiveChannel(const MountArchiveChannel &) = delete;
    MountArchiveChannel &operator=(const MountArchiveChannel &) = delete;
    ~MountArchiveChannel() {
	if (chan != nullptr) {
	    Tcl_Close(nullptr, chan);
	}
    }
};

/*
 *----------------------------------------------------------------------
 *
 * MountRetain, MountRelease --
 *
 *	Reference counting of mount records. The last release frees the
 *	record and its values.
 *
 *----------------------------------------------------------------------
 */

template <typename Mount>
inline void
MountRetain(Mount *mount)
{
    mount->refCount++;
}

template <typename Mount>
inline void
MountRelease(Mount *mount)
{
    if (--mount->refCount > 0) {
	return;
    }
    Tcl_DecrRefCount(mount->archivePath);
    Tcl_DecrRefCount(mount->mountPoint);
    Tcl_DecrRefCount(mount->openPath);
    EntryArenaRelease(mount->arena);
    delete mount;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryRetain, EntryRelease --
 *
 *	Reference counting of entries. The last release frees the entry:
 *	its children table, its hold on its arena, and its references on
 *	its parent (which may free the parent in turn) and on its mount
 *	record.
 *
 * Side effects:
 *	May free the entry, its ancestors and their mount records.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry>
inline void
EntryRetain(Entry *entry)
{
    entry->refCount++;
}

template <typename Entry>
inline void
EntryRelease(Entry *entry)
{
    /* Iterative, so a deep chain of parents costs no stack. */
    while (entry != nullptr && --entry->refCount <= 0) {
	Entry *parent = entry->parent;
	auto *mount = entry->archive;

	if (entry->childHash != nullptr) {
	    Tcl_DeleteHashEntry(entry->childHash);
	}
	if (entry->fileHash != nullptr) {
	    Tcl_DeleteHashEntry(entry->fileHash);
	}
	if (entry->children != nullptr) {
	    Tcl_DeleteHashTable(entry->children);
	}
	EntryArena *home = entry->home;
	entry->~Entry();
	EntryArenaRelease(home);
	if (mount != nullptr) {
	    MountRelease(mount);
	}
	entry = parent;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * EntryListPush, EntryListRemove, EntrySetOwner --
 *
 *	The per-mount list of the entries whose `archive` is that mount,
 *	and the move of an entry to another mount: to that mount's list,
 *	with its reference moved from the old record to the new one.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline void
EntryListPush(Mount *mount, Entry *entry)
{
    entry->mountPrev = nullptr;
    entry->mountNext = mount->firstEntry;
    if (mount->firstEntry != nullptr) {
	mount->firstEntry->mountPrev = entry;
    }
    mount->firstEntry = entry;
}

template <typename Entry, typename Mount>
inline void
EntryListRemove(Mount *mount, Entry *entry)
{
    if (entry->mountPrev != nullptr) {
	entry->mountPrev->mountNext = entry->mountNext;
    } else {
	mount->firstEntry = entry->mountNext;
    }
    if (entry->mountNext != nullptr) {
	entry->mountNext->mountPrev = entry->mountPrev;
    }
    entry->mountPrev = entry->mountNext = nullptr;
}

template <typename Entry, typename Mount>
inline void
EntrySetOwner(Entry *entry, Mount *mount)
{
    Mount *old = entry->archive;

    if (old == mount) {
	return;
    }
    EntryListRemove(old, entry);
    EntryListPush(mount, entry);
    entry->archive = mount;
    MountRetain(mount);
    MountRelease(old);
}

/*
 *----------------------------------------------------------------------
 *
 * EntryLinkChild, EntryUnlinkParent --
 *
 *	Hang an entry below a parent (in the parent's children, made in
 *	the parent's arena when this is its first child, under the
 *	child's full path as the archive spells it, with a reference on the
 *	parent), or take it away from its parent again.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry>
inline void
EntryLinkChild(Entry *parent, Entry *child, const char *childKey)
{
    int isNew;
    if (parent->children == nullptr) {
	parent->children = new (EntryArenaAlloc(parent->home,
		sizeof(Tcl_HashTable))) Tcl_HashTable;
	Tcl_InitHashTable(parent->children, TCL_STRING_KEYS);
    }
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(parent->children, childKey,
	    &isNew);

    if (!isNew) {
	Entry *other = (Entry *) Tcl_GetHashValue(hPtr);
	if (other != child) {
	    other->childHash = nullptr;
	}
    }
    Tcl_SetHashValue(hPtr, child);
    child->childHash = hPtr;
    child->parent = parent;
    EntryRetain(parent);
}

template <typename Entry>
inline void
EntryUnlinkParent(Entry *entry)
{
    if (entry->childHash != nullptr) {
	Tcl_DeleteHashEntry(entry->childHash);
	entry->childHash = nullptr;
    }
    Entry *parent = entry->parent;
    entry->parent = nullptr;
    if (parent != nullptr) {
	EntryRelease(parent);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * EntryFind, EntryNew --
 *
 *	Look an entry up by its key, or make a directory entry (every
 *	member field 0) in the mount's arena, named by nameLen bytes of
 *	name (NULL: by its key), enter it in the file table under `key`
 *	(which must be absent; `slot`, when not NULL, is the file table's
 *	new slot for it) and, when a parent is given, in the parent's
 *	children under `childKey`.
 *
 * Results:
 *	The entry or NULL; a new entry holds the file table's reference.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline Entry *
EntryFind(const EntryTables<Entry, Mount> &t, const char *key)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(t.fileTable, key);
    return hPtr ? (Entry *) Tcl_GetHashValue(hPtr) : nullptr;
}

template <typename Entry, typename Mount>
inline Entry *
EntryNew(const EntryTables<Entry, Mount> &t, Mount *mount, const char *name,
	std::size_t nameLen, const char *key, Entry *parent,
	const char *childKey, Tcl_HashEntry *slot = nullptr)
{
    EntryArena *arena = mount->arena;
    Entry *entry = new (EntryArenaAlloc(arena, sizeof(Entry))) Entry();
    int isNew;

    entry->refCount = 1;
    entry->home = arena;
    EntryArenaRetain(arena);
    entry->key = EntryArenaString(arena, key, std::strlen(key));
    entry->name = name ? EntryArenaString(arena, name, nameLen) : entry->key;
    entry->archive = mount;
    MountRetain(mount);
    entry->isDirectory = 1;
    /* The slot points at the entry's copy of the key (a slot made for
     * the caller's string has the same hash). */
    if (slot == nullptr) {
	slot = Tcl_CreateHashEntry(t.fileTable, entry->key, &isNew);
    }
    slot->key.oneWordValue = (char *) entry->key;
    entry->fileHash = slot;
    Tcl_SetHashValue(entry->fileHash, entry);
    entry->inFileTable = 1;
    if (parent != nullptr) {
	EntryLinkChild(parent, entry, childKey);
    }
    EntryListPush(mount, entry);
    return entry;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryEnterPath --
 *
 *	Enters one member name as the archive spells it: folds it on its
 *	own, so that no spelling (a leading slash, a drive prefix,
 *	components of two dots, backslashes) leads out of the mount point,
 *	makes the directories on the way, and makes or takes over the
 *	member's entry (the member of the later record is the one read).
 *
 * Results:
 *	The member's entry, for the caller to fill in its member fields, or
 *	NULL when the name folds to nothing (no entry is made).
 *
 * Side effects:
 *	Adds or changes entries of the file table.
 *
 *----------------------------------------------------------------------
 */

/*
 * The directory that the last member of a mount's run of EntryEnterPath
 * calls went into, by its lookup key: members of one directory then cost
 * one lookup each. Entering removes no entry, so the directory found is
 * the one a lookup would find, for as long as the run lasts.
 */
template <typename Entry>
struct EntryDirCache {
    std::string key;
    Entry *dir = nullptr;
};

template <typename Entry, typename Mount>
inline Entry *
EntryEnterPath(const EntryTables<Entry, Mount> &t, Mount *mount,
	Entry *mountEntry, const char *rawName,
	EntryDirCache<Entry> *cache = nullptr)
{
    TclString folded(CanonicalPath("", rawName));

    /* CanonicalPath ("", ...) always begins with a slash; a trailing
     * slash would leave an empty last component. */
    const char *name = folded.get() + 1;
    std::size_t nameLen = std::strlen(name);
    if (nameLen > 0 && name[nameLen - 1] == '/') {
	nameLen--;
    }
    if (nameLen == 0) {
	return nullptr;
    }

    /*
     * The member's full path, and its lookup key (lower-cased byte for
     * byte, so each directory's key is a prefix of it). Each directory's
     * path and key are had by ending both strings at its slash for the
     * time of its lookup.
     */
    int mountKeyLen;
    const char *mountKey = Tcl_GetStringFromObj(mount->mountPoint,
	    &mountKeyLen);
    std::string path(mountKey, (std::size_t) mountKeyLen);
    path += '/';
    const std::size_t base = path.size();
    path.append(name, nameLen);
    std::string key(path);
    LowerAscii(&key[0]);

    Entry *parent = mountEntry;
    std::size_t start = 0;
    const char *lastSlash = nullptr;
    for (std::size_t i = nameLen; i > 0; i--) {
	if (name[i - 1] == '/') {
	    lastSlash = name + i - 1;
	    break;
	}
    }
    std::size_t dirKeyLen = lastSlash ? base + (std::size_t) (lastSlash - name)
	    : 0;
    if (cache != nullptr && lastSlash != nullptr && cache->dir != nullptr
	    && cache->key.size() == dirKeyLen
	    && std::memcmp(cache->key.data(), key.data(), dirKeyLen) == 0) {
	parent = cache->dir;
	start = (std::size_t) (lastSlash - name) + 1;
    }
    for (;;) {
	const char *slashPtr = (const char *) std::memchr(name + start, '/',
		nameLen - start);
	std::size_t end = slashPtr ? (std::size_t) (slashPtr - name) : nameLen;
	path[base + end] = key[base + end] = '\0';
	/* One probe finds the entry or makes the slot of a new one. */
	int isNew;
	Tcl_HashEntry *slot = Tcl_CreateHashEntry(t.fileTable, key.c_str(),
		&isNew);
	Entry *entry = isNew ? nullptr : (Entry *) Tcl_GetHashValue(slot);
	if (entry == nullptr) {
	    entry = EntryNew(t, mount, name + start, end - start, key.c_str(),
		    parent, path.c_str(), slot);
	} else if (slashPtr != nullptr && entry->parent == nullptr) {
	    /* Another mount's mount point, which this archive has as a
	     * directory: it hangs below this directory's parent, named as
	     * this archive spells it, so the listings show it (the mount
	     * keeps it as its mount point). */
	    EntryLinkChild(parent, entry, path.c_str());
	    entry->name = EntryArenaString(entry->home, name + start,
		    end - start);
	} else if (slashPtr == nullptr) {
	    EntrySetOwner(entry, mount);
	    if (entry->parent != parent) {
		EntryUnlinkParent(entry);
		EntryLinkChild(parent, entry, path.c_str());
		entry->name = EntryArenaString(entry->home, name + start,
			end - start);
	    }
	}
	if (slashPtr == nullptr) {
	    if (cache != nullptr && lastSlash != nullptr) {
		cache->key.assign(key.data(), dirKeyLen);
		cache->dir = parent;
	    }
	    return entry;
	}
	path[base + end] = key[base + end] = '/';
	parent = entry;
	start = end + 1;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * MountNew, MountPointEntry --
 *
 *	Make a mount record (valid, holding the mount table's reference,
 *	with the archive file's modification time for its directories)
 *	and enter it in the mount table under `tableKey`; find or make the
 *	entry at its mount point (an entry already there, of an earlier
 *	mount or a directory of another archive, serves this mount too).
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline Mount *
MountNew(const EntryTables<Entry, Mount> &t, const char *tableKey,
	const char *archiveKey, const char *mountKey, const std::string &openPath,
	Tcl_WideInt archiveMtime)
{
    Mount *mount = new Mount();

    mount->valid = 1;
    mount->archiveMtime = archiveMtime;
    mount->refCount = 1;		/* the mount table's */
    mount->arena = EntryArenaNew();
    mount->archivePath = Tcl_NewStringObj(archiveKey, -1);
    Tcl_IncrRefCount(mount->archivePath);
    mount->mountPoint = Tcl_NewStringObj(mountKey, -1);
    Tcl_IncrRefCount(mount->mountPoint);

    mount->openPath = Tcl_NewStringObj(openPath.data(), (int) openPath.size());
    Tcl_IncrRefCount(mount->openPath);

    int isNew;
    mount->mountHash = Tcl_CreateHashEntry(t.mountTable, tableKey, &isNew);
    Tcl_SetHashValue(mount->mountHash, mount);

    /* First among the mounts at its mount point. */
    Tcl_HashEntry *pointHash = Tcl_CreateHashEntry(t.pointTable, mountKey,
	    &isNew);
    mount->pointPrev = nullptr;
    mount->pointNext = isNew ? nullptr : (Mount *) Tcl_GetHashValue(pointHash);
    if (mount->pointNext != nullptr) {
	mount->pointNext->pointPrev = mount;
    }
    Tcl_SetHashValue(pointHash, mount);
    return mount;
}

template <typename Entry, typename Mount>
inline Entry *
MountPointEntry(const EntryTables<Entry, Mount> &t, Mount *mount,
	const char *mountKey)
{
    Entry *mountEntry = EntryFind(t, mountKey);
    if (mountEntry == nullptr) {
	mountEntry = EntryNew(t, mount, nullptr, 0, mountKey,
		(Entry *) nullptr, nullptr);
    }
    return mountEntry;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryDirectoryName --
 *
 *	The name by which a mount's directory spells the last component of
 *	a key: that of the entry there when it is a directory below another
 *	(a mount point lying on it is listed by that name).
 *
 * Results:
 *	The name, which lasts while the lock is held, or NULL.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline const char *
EntryDirectoryName(const EntryTables<Entry, Mount> &t, const char *key)
{
    Entry *entry = *t.tablesMade ? EntryFind(t, key) : nullptr;
    return entry != nullptr && entry->isDirectory && entry->parent != nullptr
	    ? entry->name : nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryGive, EntryStandAlone --
 *
 *	Hand an entry of a mount being removed to another mount that still
 *	needs it, as that mount's mount point or as a directory on the way
 *	to its members; and let a mount point whose parent goes stand alone
 *	(without parent, named by its key). A mount point below a directory
 *	that a remaining mount serves stays there, named as that directory's
 *	archive spells it.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline void
EntryGive(const EntryTables<Entry, Mount> &t, Entry *entry, Mount *to)
{
    EntrySetOwner(entry, to);
    entry->isDirectory = 1;
    t.clearMember(entry);
}

template <typename Entry>
inline void
EntryStandAlone(Entry *entry)
{
    if (entry->parent == nullptr || !entry->parent->archive->valid) {
	EntryUnlinkParent(entry);
	entry->name = entry->key;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * MountHandOverShared --
 *
 *	Before a mount's entries go, finds those that other mounts still
 *	need: the mount point entry of a mount made inside this mount's tree
 *	(or at a place this mount later took over), and the directories
 *	between such a mount point and the entries of that mount hanging
 *	below them. Directories above the other mount's mount point are not
 *	needed by it and go with this mount. Mount points whose parent goes
 *	stand alone again (EntryStandAlone).
 *
 * Side effects:
 *	Changes the owner of the entries handed over, and the parent and
 *	name of mount points that stand alone.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline void
MountHandOverShared(const EntryTables<Entry, Mount> &t, Mount *mount)
{
    Tcl_HashSearch search;

    /* The mount points of other mounts among this mount's entries. */
    std::vector<Entry *> points;
    for (Entry *e = mount->firstEntry; e != nullptr; e = e->mountNext) {
	if (Tcl_FindHashEntry(t.pointTable, e->key) != nullptr) {
	    points.push_back(e);
	}
    }
    /* The mount points handed over or hanging below this mount's
     * entries: they stand alone unless their parent stays. */
    std::vector<Entry *> standing;
    for (Entry *e : points) {
	Tcl_HashEntry *hPtr = Tcl_FindHashEntry(t.pointTable,
		e->key);
	for (Mount *other = (Mount *) Tcl_GetHashValue(hPtr); other != nullptr;
		other = other->pointNext) {
	    if (other != mount && other->valid) {
		EntryGive(t, e, other);
		standing.push_back(e);
		break;
	    }
	}
    }

    std::vector<Entry *> own;
    for (Entry *e = mount->firstEntry; e != nullptr; e = e->mountNext) {
	own.push_back(e);
    }
    for (Entry *e : own) {
	for (Tcl_HashEntry *hPtr = e->children
		? Tcl_FirstHashEntry(e->children, &search) : nullptr;
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    Entry *child = (Entry *) Tcl_GetHashValue(hPtr);
	    Mount *other = child->archive;
	    if (other == mount || !other->valid) {
		continue;
	    }
	    if (Tcl_FindHashEntry(t.pointTable, child->key) != nullptr) {
		standing.push_back(child);
	    }
	    const char *otherKey = Tcl_GetString(other->mountPoint);
	    std::size_t otherLen = std::strlen(otherKey);
	    Entry *up = child->parent;
	    while (up != nullptr && up->archive == mount) {
		const char *upKey = up->key;
		if (std::strlen(upKey) < otherLen) {
		    break;
		}
		Entry *next = up->parent;
		EntryGive(t, up, other);
		if (std::strcmp(upKey, otherKey) == 0) {
		    standing.push_back(up);
		    break;
		}
		up = next;
	    }
	}
    }
    for (Entry *e : standing) {
	EntryStandAlone(e);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * MountRemove --
 *
 *	Removes one mount: takes it out of the mount table, hands other
 *	mounts the entries they still need, detaches every remaining entry
 *	of the mount from the file table and from its parent's children,
 *	and only then releases the table's references, so no release can
 *	meet an entry already freed. Entries still held by path objects
 *	live on, unreachable through the tables.
 *
 * Side effects:
 *	Frees the entries and the record unless they are still held.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline void
MountRemove(const EntryTables<Entry, Mount> &t, Mount *mount)
{
    mount->valid = 0;
    if (mount->mountHash != nullptr) {
	Tcl_DeleteHashEntry(mount->mountHash);
	mount->mountHash = nullptr;
    }
    MountHandOverShared(t, mount);

    /* Out of the list of the mounts at its mount point. */
    if (mount->pointPrev != nullptr) {
	mount->pointPrev->pointNext = mount->pointNext;
    } else {
	Tcl_HashEntry *pointHash = Tcl_FindHashEntry(t.pointTable,
		Tcl_GetString(mount->mountPoint));
	if (mount->pointNext != nullptr) {
	    Tcl_SetHashValue(pointHash, mount->pointNext);
	} else {
	    Tcl_DeleteHashEntry(pointHash);
	}
    }
    if (mount->pointNext != nullptr) {
	mount->pointNext->pointPrev = mount->pointPrev;
    }
    mount->pointPrev = mount->pointNext = nullptr;

    std::vector<Entry *> detached;
    for (Entry *e = mount->firstEntry; e != nullptr; ) {
	Entry *next = e->mountNext;
	e->mountPrev = e->mountNext = nullptr;
	if (e->fileHash != nullptr) {
	    Tcl_DeleteHashEntry(e->fileHash);
	    e->fileHash = nullptr;
	}
	if (e->childHash != nullptr) {
	    Tcl_DeleteHashEntry(e->childHash);
	    e->childHash = nullptr;
	}
	e->inFileTable = 0;
	detached.push_back(e);
	e = next;
    }
    mount->firstEntry = nullptr;
    for (Entry *e : detached) {
	EntryRelease(e);
    }
    MountRelease(mount);
}

/*
 *----------------------------------------------------------------------
 *
 * MountUnmount --
 *
 *	Unmounts every mount whose mount point has the lookup key of the
 *	name (keys are compared for equality; they are lower-case, so the
 *	comparison is blind to case and no character of the name is a
 *	pattern). Takes the lock itself.
 *
 * Results:
 *	TCL_OK (result untouched), or TCL_ERROR with the name and the
 *	filesystem's not-mounted message appended to the result (when
 *	interp is given).
 *
 * Side effects:
 *	Removes the mounts and their entries; tells Tcl the mounts changed.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry, typename Mount>
inline int
MountUnmount(const EntryTables<Entry, Mount> &t, Tcl_Interp *interp,
	const char *name)
{
    std::vector<Mount *> targets;
    TclString key(AbsolutePath(name));

    {
	FsLock lock;
	Tcl_HashEntry *hPtr = *t.tablesMade
		? Tcl_FindHashEntry(t.pointTable, key.get()) : nullptr;
	for (Mount *mount = hPtr ? (Mount *) Tcl_GetHashValue(hPtr) : nullptr;
		mount != nullptr; mount = mount->pointNext) {
	    targets.push_back(mount);
	}
	/* All of them are going: none needs to be handed another's
	 * entries. */
	for (Mount *mount : targets) {
	    mount->valid = 0;
	}
	for (Mount *mount : targets) {
	    MountRemove(t, mount);
	}
    }
    if (targets.empty()) {
	if (interp != nullptr) {
	    Tcl_AppendResult(interp, name, t.notMountedMsg, (char *) nullptr);
	}
	return TCL_ERROR;
    }
    Tcl_FSMountsChanged(t.filesystem);
    return TCL_OK;
}

/*
 * The messages of a failed mount, left in the interpreter's result when
 * there is one.
 */
inline void
MountSetMessage(Tcl_Interp *interp, const char *message)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    }
}

inline void
MountSetReadError(Tcl_Interp *interp)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s%s", ARCHIVE_READ_ERROR_MSG,
		Tcl_ErrnoMsg(Tcl_GetErrno())));
    }
}

#endif /* CAPSULE_ARCHIVEFS_ENTRYTABLE_H */

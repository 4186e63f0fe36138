/*
 * mount.cpp --
 *
 *	Mounting and unmounting archives of the runtime's own format. A
 *	mount reads the archive once, from its trailer through its records,
 *	and enters every member and every directory on the way in the
 *	process-wide archiveFileTable; the mount itself is recorded in
 *	archiveMountTable. The filesystem procedures and the member channel
 *	answer everything from these tables afterwards.
 *
 *	Ownership: the file table holds one reference on each entry, each
 *	path object one more, each child one on its parent, so no entry is
 *	freed while anything can reach it. Each entry holds a reference on
 *	its mount record; the mount table holds one more until the unmount,
 *	which clears `valid` so that held entries are no longer served.
 *	Every mount keeps a list of the entries whose `archive` it is, so an
 *	unmount touches only its own entries.
 */

#include "archivefs/mount.h"

#include <cstring>
#include <string>
#include <vector>

#include "archivefs/archivefs.h"
#include "archivefs/format.h"
#include "archivefs/paths.h"
#include "constants.h"

Tcl_HashTable archiveFileTable;
Tcl_HashTable archiveMountTable;

static int archiveTablesMade = 0;

/*
 * One record of a walk, kept until the walk has reached its end (the
 * trailer or the pause member): nothing enters the tables unless the
 * whole stretch of the archive it belongs to is well formed.
 */
struct PendingMember {
    ArchiveRecord record;
    Tcl_WideInt dataOffset;
    Tcl_WideInt size;
    Tcl_WideInt storedSize;
};

/* Closes the archive channel on every way out of ArchiveMount. */
struct ChannelCloser {
    Tcl_Channel chan;
    ~ChannelCloser() { Tcl_Close(nullptr, chan); }
};

/*
 *----------------------------------------------------------------------
 *
 * ArchiveTablesInit --
 *
 *	Makes the two process-wide tables, once.
 *
 * Results:
 *	1 when this call made them, 0 when they existed already.
 *
 * Side effects:
 *	Initialises archiveFileTable and archiveMountTable.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveTablesInit(void)
{
    if (archiveTablesMade) {
	return 0;
    }
    Tcl_InitHashTable(&archiveFileTable, TCL_STRING_KEYS);
    Tcl_InitHashTable(&archiveMountTable, TCL_STRING_KEYS);
    archiveTablesMade = 1;
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveInfoRetain, ArchiveInfoRelease --
 *
 *	Reference counting of mount records. The last release frees the
 *	record and its values.
 *
 *----------------------------------------------------------------------
 */

void
ArchiveInfoRetain(ArchiveInfo *info)
{
    info->refCount++;
}

void
ArchiveInfoRelease(ArchiveInfo *info)
{
    if (--info->refCount > 0) {
	return;
    }
    Tcl_DecrRefCount(info->archivePath);
    Tcl_DecrRefCount(info->mountPoint);
    Tcl_DecrRefCount(info->openPath);
    delete info;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveEntryRetain, ArchiveEntryRelease --
 *
 *	Reference counting of entries. The last release frees the entry:
 *	its children table, its values, and its references on its parent
 *	(which may free the parent in turn) and on its mount record.
 *
 * Side effects:
 *	May free the entry, its ancestors and their mount records.
 *
 *----------------------------------------------------------------------
 */

void
ArchiveEntryRetain(ArchiveEntry *entry)
{
    entry->refCount++;
}

void
ArchiveEntryRelease(ArchiveEntry *entry)
{
    /* Iterative, so a deep chain of parents costs no stack. */
    while (entry != nullptr && --entry->refCount <= 0) {
	ArchiveEntry *parent = entry->parent;
	ArchiveInfo *info = entry->archive;

	if (entry->childHash != nullptr) {
	    Tcl_DeleteHashEntry(entry->childHash);
	}
	if (entry->fileHash != nullptr) {
	    Tcl_DeleteHashEntry(entry->fileHash);
	}
	Tcl_DeleteHashTable(&entry->children);
	Tcl_DecrRefCount(entry->name);
	Tcl_DecrRefCount(entry->key);
	delete entry;
	if (info != nullptr) {
	    ArchiveInfoRelease(info);
	}
	entry = parent;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ListPush, ListRemove --
 *
 *	The per-mount list of the entries whose `archive` is that mount.
 *
 *----------------------------------------------------------------------
 */

static void
ListPush(ArchiveInfo *info, ArchiveEntry *entry)
{
    entry->mountPrev = nullptr;
    entry->mountNext = info->firstEntry;
    if (info->firstEntry != nullptr) {
	info->firstEntry->mountPrev = entry;
    }
    info->firstEntry = entry;
}

static void
ListRemove(ArchiveInfo *info, ArchiveEntry *entry)
{
    if (entry->mountPrev != nullptr) {
	entry->mountPrev->mountNext = entry->mountNext;
    } else {
	info->firstEntry = entry->mountNext;
    }
    if (entry->mountNext != nullptr) {
	entry->mountNext->mountPrev = entry->mountPrev;
    }
    entry->mountPrev = entry->mountNext = nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * SetOwner --
 *
 *	Makes `info` the mount of an entry: moves it to that mount's list
 *	and moves its reference from the old record to the new one.
 *
 *----------------------------------------------------------------------
 */

static void
SetOwner(ArchiveEntry *entry, ArchiveInfo *info)
{
    ArchiveInfo *old = entry->archive;

    if (old == info) {
	return;
    }
    ListRemove(old, entry);
    ListPush(info, entry);
    entry->archive = info;
    ArchiveInfoRetain(info);
    ArchiveInfoRelease(old);
}

/*
 *----------------------------------------------------------------------
 *
 * LinkChild, UnlinkParent --
 *
 *	Hang an entry below a parent (in the parent's children, under the
 *	child's full path as the archive spells it, with a reference on the
 *	parent), or take it away from its parent again.
 *
 *----------------------------------------------------------------------
 */

static void
LinkChild(ArchiveEntry *parent, ArchiveEntry *child, const char *childKey)
{
    int isNew;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&parent->children, childKey,
	    &isNew);

    if (!isNew) {
	ArchiveEntry *other = (ArchiveEntry *) Tcl_GetHashValue(hPtr);
	if (other != child) {
	    other->childHash = nullptr;
	}
    }
    Tcl_SetHashValue(hPtr, child);
    child->childHash = hPtr;
    child->parent = parent;
    ArchiveEntryRetain(parent);
}

static void
UnlinkParent(ArchiveEntry *entry)
{
    if (entry->childHash != nullptr) {
	Tcl_DeleteHashEntry(entry->childHash);
	entry->childHash = nullptr;
    }
    ArchiveEntry *parent = entry->parent;
    entry->parent = nullptr;
    if (parent != nullptr) {
	ArchiveEntryRelease(parent);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * NewEntry --
 *
 *	Makes an entry, enters it in archiveFileTable under `key` (which
 *	must be absent) and, when a parent is given, in the parent's
 *	children under `childKey`. Directories have every number 0.
 *
 * Results:
 *	The entry, holding the file table's reference.
 *
 *----------------------------------------------------------------------
 */

static ArchiveEntry *
NewEntry(ArchiveInfo *info, Tcl_Obj *name, const char *key,
	ArchiveEntry *parent, const char *childKey)
{
    ArchiveEntry *entry = new ArchiveEntry();
    int isNew;

    entry->refCount = 1;
    entry->name = name;
    Tcl_IncrRefCount(name);
    entry->archive = info;
    ArchiveInfoRetain(info);
    entry->isDirectory = 1;
    Tcl_InitHashTable(&entry->children, TCL_STRING_KEYS);
    entry->key = Tcl_NewStringObj(key, -1);
    Tcl_IncrRefCount(entry->key);
    entry->fileHash = Tcl_CreateHashEntry(&archiveFileTable, key, &isNew);
    Tcl_SetHashValue(entry->fileHash, entry);
    entry->inFileTable = 1;
    if (parent != nullptr) {
	LinkChild(parent, entry, childKey);
    }
    ListPush(info, entry);
    return entry;
}

static ArchiveEntry *
FindEntry(const char *key)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&archiveFileTable, key);
    return hPtr ? (ArchiveEntry *) Tcl_GetHashValue(hPtr) : nullptr;
}

static std::string
LowerAscii(const std::string &s)
{
    TclString lower(DupString(s.c_str(), 1));
    return std::string(lower.get());
}

/*
 *----------------------------------------------------------------------
 *
 * EnterMember --
 *
 *	Enters one member record: folds its name on its own, so that no
 *	spelling (a leading slash, a drive prefix, components of two dots,
 *	backslashes) leads out of the mount point, makes the directories on
 *	the way, and makes or takes over the member's entry. A name that
 *	folds to nothing makes no entry.
 *
 * Side effects:
 *	Adds or changes entries of archiveFileTable.
 *
 *----------------------------------------------------------------------
 */

static void
EnterMember(ArchiveInfo *info, ArchiveEntry *mountEntry,
	const PendingMember &m)
{
    std::string rawName(m.record.name, ArchiveNameLength(m.record));
    TclString folded(CanonicalPath("", rawName.c_str()));
    std::string name(folded.get());

    /* CanonicalPath ("", ...) always begins with a slash; a trailing
     * slash would leave an empty last component. */
    name.erase(0, 1);
    if (!name.empty() && name.back() == '/') {
	name.pop_back();
    }
    if (name.empty()) {
	return;
    }

    const std::string mountKey(Tcl_GetString(info->mountPoint));
    ArchiveEntry *parent = mountEntry;
    std::size_t start = 0;

    for (;;) {
	std::size_t slash = name.find('/', start);
	std::string component = name.substr(start,
		slash == std::string::npos ? std::string::npos : slash - start);
	std::string path = mountKey + "/" + name.substr(0, slash);
	std::string key = LowerAscii(path);
	ArchiveEntry *entry = FindEntry(key.c_str());

	if (slash != std::string::npos) {
	    if (entry == nullptr) {
		entry = NewEntry(info, Tcl_NewStringObj(component.c_str(), -1),
			key.c_str(), parent, path.c_str());
	    }
	    parent = entry;
	    start = slash + 1;
	    continue;
	}

	if (entry == nullptr) {
	    entry = NewEntry(info, Tcl_NewStringObj(component.c_str(), -1),
		    key.c_str(), parent, path.c_str());
	} else {
	    /* Taken over: the member of the later mount is the one read. */
	    SetOwner(entry, info);
	    if (entry->parent != parent) {
		UnlinkParent(entry);
		LinkChild(parent, entry, path.c_str());
		Tcl_Obj *newName = Tcl_NewStringObj(component.c_str(), -1);
		Tcl_IncrRefCount(newName);
		Tcl_DecrRefCount(entry->name);
		entry->name = newName;
	    }
	}
	entry->isDirectory = 0;
	entry->method = ArchiveRecordMethod(m.record);
	entry->mtime = (uint32_t) ARCHIVE_FIELD_NUMBER(m.record, mtime);
	entry->dataOffset = m.dataOffset;
	entry->size = m.size;
	entry->storedSize = m.storedSize;
	entry->enciphered = (m.record.enciphered == 'E');
	return;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * GiveEntry --
 *
 *	Hands an entry of a mount being removed to another mount that still
 *	needs it: as that mount's mount point (without parent, named by the
 *	mount point's key) or as a directory on the way to its members.
 *
 *----------------------------------------------------------------------
 */

static void
GiveEntry(ArchiveEntry *entry, ArchiveInfo *to, int asMountPoint)
{
    SetOwner(entry, to);
    entry->isDirectory = 1;
    entry->method = ARCHIVE_METHOD_STORED;
    entry->mtime = 0;
    entry->dataOffset = entry->size = entry->storedSize = 0;
    entry->enciphered = 0;
    if (asMountPoint) {
	UnlinkParent(entry);
	Tcl_IncrRefCount(to->mountPoint);
	Tcl_DecrRefCount(entry->name);
	entry->name = to->mountPoint;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * HandOverShared --
 *
 *	Before a mount's entries go, finds those that other mounts still
 *	need: the mount point entry of a mount made inside this mount's tree
 *	(or at a place this mount later took over), and the directories
 *	between such a mount point and the entries of that mount hanging
 *	below them. Directories above the other mount's mount point are not
 *	needed by it and go with this mount.
 *
 * Side effects:
 *	Changes the owner (and for mount points the parent and name) of the
 *	entries handed over.
 *
 *----------------------------------------------------------------------
 */

static void
HandOverShared(ArchiveInfo *info)
{
    Tcl_HashSearch search;

    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&archiveMountTable, &search);
	    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	ArchiveInfo *other = (ArchiveInfo *) Tcl_GetHashValue(hPtr);
	if (other == info || !other->valid) {
	    continue;
	}
	ArchiveEntry *entry = FindEntry(Tcl_GetString(other->mountPoint));
	if (entry != nullptr && entry->archive == info) {
	    GiveEntry(entry, other, 1);
	}
    }

    std::vector<ArchiveEntry *> own;
    for (ArchiveEntry *e = info->firstEntry; e != nullptr; e = e->mountNext) {
	own.push_back(e);
    }
    for (ArchiveEntry *e : own) {
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&e->children, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ArchiveEntry *child = (ArchiveEntry *) Tcl_GetHashValue(hPtr);
	    ArchiveInfo *other = child->archive;
	    if (other == info || !other->valid) {
		continue;
	    }
	    const char *otherKey = Tcl_GetString(other->mountPoint);
	    std::size_t otherLen = std::strlen(otherKey);
	    ArchiveEntry *up = child->parent;
	    while (up != nullptr && up->archive == info) {
		const char *upKey = Tcl_GetString(up->key);
		if (std::strlen(upKey) < otherLen) {
		    break;
		}
		ArchiveEntry *next = up->parent;
		int isMountPoint = (std::strcmp(upKey, otherKey) == 0);
		GiveEntry(up, other, isMountPoint);
		if (isMountPoint) {
		    break;
		}
		up = next;
	    }
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * RemoveMount --
 *
 *	Removes one mount: takes it out of archiveMountTable, hands other
 *	mounts the entries they still need, detaches every remaining entry
 *	of the mount from the file table and from its parent's children,
 *	and only then releases the table's references, so no release can
 *	meet an entry already freed. Entries still held by path objects
 *	live on, unreachable through the tables and refused by GetEntry.
 *
 * Side effects:
 *	Frees the entries and the record unless they are still held.
 *
 *----------------------------------------------------------------------
 */

static void
RemoveMount(ArchiveInfo *info)
{
    info->valid = 0;
    if (info->mountHash != nullptr) {
	Tcl_DeleteHashEntry(info->mountHash);
	info->mountHash = nullptr;
    }
    HandOverShared(info);

    std::vector<ArchiveEntry *> detached;
    for (ArchiveEntry *e = info->firstEntry; e != nullptr; ) {
	ArchiveEntry *next = e->mountNext;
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
    info->firstEntry = nullptr;
    for (ArchiveEntry *e : detached) {
	ArchiveEntryRelease(e);
    }
    ArchiveInfoRelease(info);
}

/*
 *----------------------------------------------------------------------
 *
 * CollectRecords --
 *
 *	Walks records until the trailer or the pause member, keeping each.
 *
 * Results:
 *	ARCHIVE_WALK_END (the trailer was reached; *paused 0),
 *	ARCHIVE_WALK_RECORD (stopped after the pause member; *paused 1 and
 *	walk->position is the block after it), ARCHIVE_WALK_MALFORMED or
 *	ARCHIVE_WALK_IOERROR.
 *
 *----------------------------------------------------------------------
 */

static ArchiveWalkResult
CollectRecords(ArchiveWalk *walk, std::vector<PendingMember> *members,
	int *paused)
{
    *paused = 0;
    for (;;) {
	PendingMember m;
	ArchiveWalkResult r = ArchiveWalkNext(walk, &m.record);
	if (r != ARCHIVE_WALK_RECORD) {
	    return r;
	}
	m.dataOffset = walk->dataOffset;
	m.size = (Tcl_WideInt) walk->size;
	m.storedSize = (Tcl_WideInt) walk->storedSize;
	members->push_back(m);
	if (ArchiveIsPauseMember(m.record)) {
	    *paused = 1;
	    return ARCHIVE_WALK_RECORD;
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * OpenPathOf --
 *
 *	The archive's path for opening it again later, in its own case and
 *	independent of the current directory.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
OpenPathOf(const char *archive)
{
    Tcl_Obj *pathObj = Tcl_NewStringObj(archive, -1);
    Tcl_IncrRefCount(pathObj);
    Tcl_Obj *normal = Tcl_FSGetNormalizedPath(nullptr, pathObj);
    Tcl_Obj *result = Tcl_NewStringObj(
	    normal ? Tcl_GetString(normal) : archive, -1);
    Tcl_DecrRefCount(pathObj);
    Tcl_IncrRefCount(result);
    return result;
}

static void
SetReadError(Tcl_Interp *interp)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s%s", ARCHIVE_READ_ERROR_MSG,
		Tcl_ErrnoMsg(Tcl_GetErrno())));
    }
}

static void
SetMessage(Tcl_Interp *interp, const char *message)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveMount --
 *
 *	Mounts the archive file at the mount point, or resumes a mount of
 *	the same archive at the same mount point that paused after the
 *	pause member. The records up to the trailer (or the next pause
 *	member) are read and checked before anything enters the tables, so
 *	a malformed archive leaves no trace and touches no other mount; a
 *	paused mount whose rest is malformed is removed.
 *
 * Results:
 *	TCL_OK (result: mountPoint as given), TCL_ERROR (result: message)
 *	or MOUNT_PAUSED (result unchanged).
 *
 * Side effects:
 *	Initialises the filesystem if needed; adds entries and a mount
 *	record; tells Tcl that the mounts changed.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveMount(Tcl_Interp *interp, const char *archive, const char *mountPoint)
{
    if (!archiveFsInitialized && interp != nullptr) {
	ArchiveFsPkgInit(interp);
    }
    ArchiveTablesInit();

    Tcl_Channel chan = Tcl_OpenFileChannel(interp, archive, "r", 0);
    if (chan == nullptr) {
	return TCL_ERROR;
    }
    ChannelCloser closer{chan};
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary")
	    != TCL_OK) {
	return TCL_ERROR;
    }

    TclString archiveKey(AbsolutePath(archive));
    TclString mountKey(AbsolutePath(mountPoint));
    std::string tableKey = std::string(archiveKey.get())
	    + ARCHIVE_MOUNT_KEY_SEPARATOR + mountKey.get();
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&archiveMountTable,
	    tableKey.c_str());
    ArchiveInfo *info = hPtr ? (ArchiveInfo *) Tcl_GetHashValue(hPtr) : nullptr;

    if (info != nullptr && info->complete) {
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
	}
	return TCL_OK;
    }

    ArchiveSource src = ArchiveChannelSource(chan);
    ArchiveWalk walk;
    char version[2] = {'0', '0'};

    if (info != nullptr) {
	Tcl_WideInt size = src.sizeProc(src.clientData);
	if (size < 0) {
	    SetReadError(interp);
	    return TCL_ERROR;
	}
	ArchiveWalkAt(&walk, src, size, info->resumeOffset,
		ArchiveIsDirectoryLayout(info->version));
    } else {
	ArchiveTrailerInfo trailer;
	int found = ArchiveFindTrailer(src, &trailer);
	if (found < 0) {
	    SetReadError(interp);
	    return TCL_ERROR;
	}
	if (found == 0) {
	    SetMessage(interp, ARCHIVE_NO_ARCHIVE_MSG);
	    return TCL_ERROR;
	}
	std::memcpy(version, trailer.trailer.version, sizeof(version));
	ArchiveWalkBegin(&walk, src, trailer);
    }

    std::vector<PendingMember> members;
    int paused;
    ArchiveWalkResult r = CollectRecords(&walk, &members, &paused);
    if (r == ARCHIVE_WALK_IOERROR) {
	SetReadError(interp);
	return TCL_ERROR;
    }
    if (r == ARCHIVE_WALK_MALFORMED) {
	/*
	 * Nothing of this walk has entered the tables. A paused mount whose
	 * rest turns out malformed stays as it was: removing it would also
	 * remove the entries it took over from other mounts at the same
	 * place, which stay complete and could never bring them back.
	 */
	SetMessage(interp, ARCHIVE_BAD_RECORD_MSG);
	return TCL_ERROR;
    }

    if (info == nullptr) {
	info = new ArchiveInfo();
	info->valid = 1;
	info->refCount = 1;		/* the mount table's */
	std::memcpy(info->version, version, sizeof(version));
	info->archivePath = Tcl_NewStringObj(archiveKey.get(), -1);
	Tcl_IncrRefCount(info->archivePath);
	info->mountPoint = Tcl_NewStringObj(mountKey.get(), -1);
	Tcl_IncrRefCount(info->mountPoint);
	info->openPath = OpenPathOf(archive);
	int isNew;
	info->mountHash = Tcl_CreateHashEntry(&archiveMountTable,
		tableKey.c_str(), &isNew);
	Tcl_SetHashValue(info->mountHash, info);
    }

    /* An entry already at the mount point (an earlier mount there, or a
     * directory of another archive) serves as this mount's as well. */
    ArchiveEntry *mountEntry = FindEntry(mountKey.get());
    if (mountEntry == nullptr) {
	mountEntry = NewEntry(info, info->mountPoint, mountKey.get(), nullptr,
		nullptr);
    }
    for (const PendingMember &m : members) {
	EnterMember(info, mountEntry, m);
    }
    Tcl_FSMountsChanged(&ArchiveFilesystem);

    if (paused) {
	info->resumeOffset = walk.position;
	return MOUNT_PAUSED;
    }
    info->complete = 1;
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveUnmount --
 *
 *	Unmounts every mount whose mount point has the lookup key of the
 *	name (keys are compared for equality; they are lower-case, so the
 *	comparison is blind to case and no character of the name is a
 *	pattern).
 *
 * Results:
 *	TCL_OK (result untouched), or TCL_ERROR with the name and the
 *	not-mounted message appended to the result (when interp is given).
 *
 * Side effects:
 *	Removes the mounts and their entries; tells Tcl the mounts changed.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveUnmount(Tcl_Interp *interp, const char *name)
{
    std::vector<ArchiveInfo *> targets;

    if (archiveTablesMade) {
	TclString key(AbsolutePath(name));
	Tcl_HashSearch search;
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&archiveMountTable,
		&search); hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ArchiveInfo *info = (ArchiveInfo *) Tcl_GetHashValue(hPtr);
	    if (std::strcmp(Tcl_GetString(info->mountPoint), key.get()) == 0) {
		targets.push_back(info);
	    }
	}
    }
    if (targets.empty()) {
	if (interp != nullptr) {
	    Tcl_AppendResult(interp, name, ARCHIVE_NOT_MOUNTED_MSG,
		    (char *) nullptr);
	}
	return TCL_ERROR;
    }

    /* All of them are going: none needs to be handed another's entries. */
    for (ArchiveInfo *info : targets) {
	info->valid = 0;
    }
    for (ArchiveInfo *info : targets) {
	RemoveMount(info);
    }
    Tcl_FSMountsChanged(&ArchiveFilesystem);
    return TCL_OK;
}

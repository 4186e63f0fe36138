/*
 * mount.cpp --
 *
 *	Mounting and unmounting archives of the runtime's own format. A
 *	mount reads the archive once, from its trailer through its records,
 *	and enters every member and every directory on the way in the
 *	process-wide archiveFileTable; the mount itself is recorded in
 *	archiveMountTable. The filesystem procedures and the member channel
 *	answer everything from these tables afterwards. The tables are kept
 *	by the procedures of entrytable.h, which describes who holds which
 *	reference.
 */

#include "archivefs/mount.h"

#include <cstring>
#include <string>
#include <vector>

#include "archivefs/archivefs.h"
#include "archivefs/entrytable.h"
#include "archivefs/format.h"
#include "archivefs/paths.h"
#include "archivefs/zipmount.h"
#include "constants.h"

Tcl_HashTable archiveFileTable;
Tcl_HashTable archiveMountTable;
Tcl_HashTable archivePointTable;

static int archiveTablesMade = 0;

static void	ClearMember(ArchiveEntry *entry);

/* The two tables of the filesystem, for the procedures of entrytable.h. */
static const EntryTables<ArchiveEntry, ArchiveInfo> archiveTables = {
    &archiveFileTable, &archiveMountTable, &archivePointTable,
    &archiveTablesMade,
    &ArchiveFilesystem, ARCHIVE_NOT_MOUNTED_MSG, ClearMember
};

/*
 * The records of a walk, kept until the walk has reached its end (the
 * trailer or the pause member): nothing enters the tables unless the
 * whole stretch of the archive it belongs to is well formed. Only what
 * the entries need is kept; the names lie one after another in `names`,
 * each ended by a NUL.
 */
struct PendingMember {
    Tcl_WideInt dataOffset;
    Tcl_WideInt size;
    Tcl_WideInt storedSize;
    uint32_t mtime;
    std::size_t nameStart;	/* offset of the name in `names` */
    int method;
    int enciphered;
};

struct PendingMembers {
    std::vector<PendingMember> members;
    std::string names;
};

/*
 *----------------------------------------------------------------------
 *
 * ArchiveTablesInit --
 *
 *	Makes the process-wide tables, once. With the lock held.
 *
 * Results:
 *	1 when this call made them, 0 when they existed already.
 *
 * Side effects:
 *	Initialises archiveFileTable, archiveMountTable and
 *	archivePointTable.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveTablesInit(void)
{
    if (archiveTablesMade) {
	return 0;
    }
    EntryFileTableInit(&archiveFileTable);
    Tcl_InitHashTable(&archiveMountTable, TCL_STRING_KEYS);
    Tcl_InitHashTable(&archivePointTable, TCL_STRING_KEYS);
    archiveTablesMade = 1;
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveInfoRetain, ArchiveInfoRelease, ArchiveEntryRetain,
 * ArchiveEntryRelease --
 *
 *	Reference counting of mount records and entries. The last release
 *	of an entry frees it and drops its references on its parent (which
 *	may free the parent in turn) and on its mount record; the last
 *	release of a mount record frees it.
 *
 *----------------------------------------------------------------------
 */

void
ArchiveInfoRetain(ArchiveInfo *info)
{
    MountRetain(info);
}

void
ArchiveInfoRelease(ArchiveInfo *info)
{
    MountRelease(info);
}

void
ArchiveEntryRetain(ArchiveEntry *entry)
{
    EntryRetain(entry);
}

void
ArchiveEntryRelease(ArchiveEntry *entry)
{
    EntryRelease(entry);
}

/*
 *----------------------------------------------------------------------
 *
 * ClearMember --
 *
 *	Zeroes the member fields of an entry handed to another mount as a
 *	directory.
 *
 *----------------------------------------------------------------------
 */

static void
ClearMember(ArchiveEntry *entry)
{
    entry->method = ARCHIVE_METHOD_STORED;
    entry->mtime = 0;
    entry->dataOffset = entry->size = entry->storedSize = 0;
    entry->enciphered = 0;
}

/*
 *----------------------------------------------------------------------
 *
 * EnterMember --
 *
 *	Enters one member record: makes or takes over the entry of its
 *	folded name (and the directories on the way) and fills in the
 *	member's fields. A name that folds to nothing makes no entry.
 *
 * Side effects:
 *	Adds or changes entries of archiveFileTable.
 *
 *----------------------------------------------------------------------
 */

static void
EnterMember(ArchiveInfo *info, ArchiveEntry *mountEntry,
	const PendingMember &m, const char *rawName,
	EntryDirCache<ArchiveEntry> *cache)
{
    ArchiveEntry *entry = EntryEnterPath(archiveTables, info, mountEntry,
	    rawName, cache);

    if (entry == nullptr) {
	return;
    }
    entry->isDirectory = 0;
    entry->method = m.method;
    entry->mtime = m.mtime;
    entry->dataOffset = m.dataOffset;
    entry->size = m.size;
    entry->storedSize = m.storedSize;
    entry->enciphered = m.enciphered;
}

/*
 *----------------------------------------------------------------------
 *
 * CollectRecords --
 *
 *	Walks records until the trailer or the pause member, keeping what
 *	each gives its entry.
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
CollectRecords(ArchiveWalk *walk, PendingMembers *pending, int *paused)
{
    *paused = 0;
    if (walk->directoryLayout && walk->position >= 0
	    && walk->position < walk->fileSize) {
	/* At most this many records lie before the end of the file. */
	pending->members.reserve((std::size_t) ((walk->fileSize
		- walk->position) / (Tcl_WideInt) ARCHIVE_RECORD_SIZE));
    }
    for (;;) {
	ArchiveRecord record;
	ArchiveWalkResult r = ArchiveWalkNext(walk, &record);
	if (r != ARCHIVE_WALK_RECORD) {
	    return r;
	}
	PendingMember m;
	m.dataOffset = walk->dataOffset;
	m.size = (Tcl_WideInt) walk->size;
	m.storedSize = (Tcl_WideInt) walk->storedSize;
	m.mtime = (uint32_t) ARCHIVE_FIELD_NUMBER(record, mtime);
	m.method = ArchiveRecordMethod(record);
	m.enciphered = (record.enciphered == 'E');
	m.nameStart = pending->names.size();
	pending->names.append(record.name, ArchiveNameLength(record));
	pending->names.push_back('\0');
	pending->members.push_back(m);
	if (ArchiveIsPauseMember(record)) {
	    *paused = 1;
	    return ARCHIVE_WALK_RECORD;
	}
    }
}


/*
 *----------------------------------------------------------------------
 *
 * BlockSource --
 *
 *	The source a walk reads the records through: blocks of the size
 *	that suits the layout, each read from the channel in one call.
 *
 * Results:
 *	A source reading through *reader.
 *
 * Side effects:
 *	Sets the channel's buffer size to the block size: a smaller buffer
 *	would make the channel read a block in several calls.
 *
 *----------------------------------------------------------------------
 */

static ArchiveSource
BlockSource(Tcl_Channel chan, const ArchiveSource &src, int directoryLayout,
	ArchiveBlockReader *reader)
{
    ArchiveBlockReaderInit(reader, src, directoryLayout
	    ? ARCHIVE_DIRECTORY_READ_BLOCK : ARCHIVE_INLINE_READ_BLOCK);
    Tcl_SetChannelBufferSize(chan, (int) reader->block.size());
    return ArchiveBlockSource(reader);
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
 *	paused mount whose rest is malformed stays paused as it was.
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
    int initialized;
    {
	FsLock lock;
	initialized = archiveFsInitialized;
	ArchiveTablesInit();
    }
    if (!initialized && interp != nullptr) {
	ArchiveFsPkgInit(interp);
    }

    MountArchiveChannel file(interp, archive);
    Tcl_Channel chan = file.chan;
    if (chan == nullptr) {
	return TCL_ERROR;
    }

    /* The archive is keyed and named by the spelling the mount keeps
     * (ArchiveSpelledPath), as the ZIP filesystem keys and names it: every
     * spelling of one file is one archive. */
    TclString spelled(ArchiveSpelledPath(archive));
    TclString archiveKey(AbsolutePath(spelled.get()));
    TclString mountKey(AbsolutePath(mountPoint));
    std::string tableKey = std::string(archiveKey.get())
	    + ARCHIVE_MOUNT_KEY_SEPARATOR + mountKey.get();
    const std::string openPath(spelled.get());
    ArchiveSource src = ArchiveChannelSource(chan);

    /*
     * The archive is read without the lock. Another thread may make,
     * resume or remove the same mount meanwhile: the walk is then made
     * again from what the tables hold now.
     */
    for (;;) {
	ArchiveInfo *info = nullptr;
	Tcl_WideInt resumeOffset = 0;
	int directoryLayout = 0;
	{
	    FsLock lock;
	    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&archiveMountTable,
		    tableKey.c_str());
	    if (hPtr != nullptr) {
		info = (ArchiveInfo *) Tcl_GetHashValue(hPtr);
		if (info->complete) {
		    if (interp != nullptr) {
			Tcl_SetObjResult(interp,
				Tcl_NewStringObj(mountPoint, -1));
		    }
		    return TCL_OK;
		}
		/* Paused: resume after the pause member. */
		MountRetain(info);
		resumeOffset = info->resumeOffset;
		directoryLayout = ArchiveIsDirectoryLayout(info->version);
	    }
	}
	/* Drops the reference on a paused mount on every way out. */
	struct Held {
	    ArchiveInfo *info;
	    ~Held() {
		if (info != nullptr) {
		    FsLock lock;
		    MountRelease(info);
		}
	    }
	} held = {info};

	ArchiveBlockReader reader;
	ArchiveWalk walk;
	char version[2] = {'0', '0'};
	if (info != nullptr) {
	    Tcl_WideInt size = src.sizeProc(src.clientData);
	    if (size < 0) {
		MountSetReadError(interp);
		return TCL_ERROR;
	    }
	    ArchiveWalkAt(&walk, BlockSource(chan, src, directoryLayout,
		    &reader), size, resumeOffset, directoryLayout);
	} else {
	    ArchiveTrailerInfo trailer;
	    int found = ArchiveFindTrailer(src, &trailer);
	    if (found < 0) {
		MountSetReadError(interp);
		return TCL_ERROR;
	    }
	    if (found == 0) {
		MountSetMessage(interp, ARCHIVE_NO_ARCHIVE_MSG);
		return TCL_ERROR;
	    }
	    std::memcpy(version, trailer.trailer.version, sizeof(version));
	    ArchiveWalkBegin(&walk, BlockSource(chan, src,
		    ArchiveIsDirectoryLayout(version), &reader), trailer);
	}

	PendingMembers pending;
	int paused;
	ArchiveWalkResult r = CollectRecords(&walk, &pending, &paused);
	if (r == ARCHIVE_WALK_IOERROR) {
	    MountSetReadError(interp);
	    return TCL_ERROR;
	}
	if (r == ARCHIVE_WALK_MALFORMED) {
	    /*
	     * Nothing of this walk has entered the tables. A paused mount
	     * whose rest turns out malformed stays as it was: removing it
	     * would also remove the entries it took over from other mounts
	     * at the same place, which stay complete and could never bring
	     * them back.
	     */
	    MountSetMessage(interp, ARCHIVE_BAD_RECORD_MSG);
	    return TCL_ERROR;
	}

	{
	    FsLock lock;
	    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&archiveMountTable,
		    tableKey.c_str());
	    ArchiveInfo *now = hPtr ? (ArchiveInfo *) Tcl_GetHashValue(hPtr)
		    : nullptr;
	    if (now != info || (info != nullptr
		    && (info->complete || info->resumeOffset != resumeOffset))) {
		continue;		/* changed meanwhile: again */
	    }
	    if (info == nullptr) {
		info = MountNew(archiveTables, tableKey.c_str(),
			archiveKey.get(), mountKey.get(), openPath, file.mtime);
		std::memcpy(info->version, version, sizeof(version));
	    }

	    /* An entry already at the mount point (an earlier mount there,
	     * or a directory of another archive) serves as this mount's as
	     * well. */
	    ArchiveEntry *mountEntry = MountPointEntry(archiveTables, info,
		    mountKey.get());
	    EntryDirCache<ArchiveEntry> cache;
	    for (const PendingMember &m : pending.members) {
		EnterMember(info, mountEntry, m,
			pending.names.c_str() + m.nameStart, &cache);
	    }
	    if (paused) {
		info->resumeOffset = walk.position;
	    } else {
		info->complete = 1;
	    }
	}
	Tcl_FSMountsChanged(&ArchiveFilesystem);
	if (paused) {
	    return MOUNT_PAUSED;
	}
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(mountPoint, -1));
	}
	return TCL_OK;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * MountedDirectoryName --
 *
 *	The name by which a directory of a mounted archive spells the last
 *	component of a key (paths.h): the archive filesystem's directory
 *	there, else the ZIP filesystem's. With the lock held.
 *
 * Results:
 *	The name, or NULL.
 *
 *----------------------------------------------------------------------
 */

const char *
MountedDirectoryName(const char *key)
{
    const char *name = EntryDirectoryName(archiveTables, key);
    return name != nullptr ? name : ZipDirectoryName(key);
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveUnmount --
 *
 *	Unmounts every mount at the named mount point (MountUnmount).
 *
 *----------------------------------------------------------------------
 */

int
ArchiveUnmount(Tcl_Interp *interp, const char *name)
{
    return MountUnmount(archiveTables, interp, name);
}

/*
 * zipmount.cpp --
 *
 *	Mounting and unmounting ZIP archives. A mount reads the archive's
 *	end of central directory record and its central directory once and
 *	enters every member and every directory the member names imply in
 *	the process-wide zipFileTable; the mount itself is recorded in
 *	zipMountTable. Member data is read only when a member is opened.
 *
 *	Only what the central directory states is trusted, and only as far
 *	as the file allows: the directory must lie inside the file before
 *	the end record, every record inside the directory, and every
 *	member's local header and compressed data before the directory. The
 *	whole directory is checked before anything enters the tables, so a
 *	malformed archive changes nothing.
 *
 *	The tables are kept by the procedures of entrytable.h, shared with
 *	the archive filesystem, which describes who holds which reference.
 */

#include "archivefs/zipmount.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archivefs/entrytable.h"
#include "archivefs/paths.h"
#include "constants.h"
#include "platform/platform.h"

Tcl_HashTable zipFileTable;
Tcl_HashTable zipMountTable;
Tcl_HashTable zipPointTable;
int zipFsInitialized = 0;

static void	ClearMember(ZipEntry *entry);

/* The two tables of the filesystem, for the procedures of entrytable.h. */
static const EntryTables<ZipEntry, ZipArchive> zipTables = {
    &zipFileTable, &zipMountTable, &zipPointTable, &zipFsInitialized,
    &ZipFilesystem, ZIP_NOTHING_MOUNTED_MSG, ClearMember
};

/* Sizes and signatures of the published format. */
static constexpr int END_RECORD_SIZE = 22;
static constexpr int CENTRAL_HEADER_SIZE = 46;
static constexpr int LOCAL_HEADER_SIZE = 30;
static constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;
static constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;

namespace {

/* One central directory record, checked, waiting to enter the tables. */
struct PendingMember {
    std::string name;		/* Tcl string form, one char per byte */
    int isDirectory;
    uint32_t localHeaderOffset;
    uint32_t size;
    uint32_t compressedSize;
    uint32_t crc32;
    uint16_t dosTime;
    uint16_t dosDate;
};

}  // namespace

static inline uint32_t
Get16(const unsigned char *p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8);
}

static inline uint32_t
Get32(const unsigned char *p)
{
    return Get16(p) | (Get16(p + 2) << 16);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipArchiveRetain, ZipArchiveRelease, ZipEntryRetain, ZipEntryRelease --
 *
 *	Reference counting of mount records and entries. The last release
 *	of an entry frees it and drops its references on its parent (which
 *	may free the parent in turn) and on its mount record; the last
 *	release of a mount record frees it.
 *
 *----------------------------------------------------------------------
 */

void
ZipArchiveRetain(ZipArchive *archive)
{
    MountRetain(archive);
}

void
ZipArchiveRelease(ZipArchive *archive)
{
    MountRelease(archive);
}

void
ZipEntryRetain(ZipEntry *entry)
{
    EntryRetain(entry);
}

void
ZipEntryRelease(ZipEntry *entry)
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
ClearMember(ZipEntry *entry)
{
    entry->localHeaderOffset = entry->size = entry->compressedSize = 0;
    entry->crc32 = 0;
    entry->mtime = 0;
}


/*
 *----------------------------------------------------------------------
 *
 * DosTimeToSeconds --
 *
 *	A DOS date and time, taken as local time; every field of the
 *	broken-down time that the DOS fields do not give (the daylight
 *	saving flag in particular) is that of the current time, and
 *	out-of-range fields are normalised by mktime.
 *
 * Results:
 *	Seconds since the epoch.
 *
 *----------------------------------------------------------------------
 */

static int32_t
DosTimeToSeconds(uint32_t dosDate, uint32_t dosTime)
{
    struct tm tm;
    PlatformLocalTime(time(nullptr), &tm);

    tm.tm_year = (int) ((dosDate >> 9) & 0x7F) + 80;
    tm.tm_mon = (int) ((dosDate >> 5) & 0x0F) - 1;
    tm.tm_mday = (int) (dosDate & 0x1F);
    tm.tm_hour = (int) ((dosTime >> 11) & 0x1F);
    tm.tm_min = (int) ((dosTime >> 5) & 0x3F);
    tm.tm_sec = (int) (dosTime & 0x1F) * 2;
    return (int32_t) mktime(&tm);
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
 *----------------------------------------------------------------------
 */

static void
EnterMember(ZipArchive *archive, ZipEntry *mountEntry, const PendingMember &m)
{
    ZipEntry *entry = EntryEnterPath(zipTables, archive, mountEntry,
	    m.name.c_str());

    if (entry == nullptr) {
	return;
    }
    entry->isDirectory = m.isDirectory;
    entry->localHeaderOffset = m.localHeaderOffset;
    entry->crc32 = m.crc32;
    entry->compressedSize = m.compressedSize;
    entry->size = m.size;
    entry->mtime = DosTimeToSeconds(m.dosDate, m.dosTime);
}

/*
 *----------------------------------------------------------------------
 *
 * ReadCentralDirectory --
 *
 *	Reads and checks the central directory that ends `endOffset` bytes
 *	into the file. Each record must carry its signature and lie wholly
 *	inside the directory; each member's local header and compressed
 *	data must lie before the directory.
 *
 * Results:
 *	1 with the records in *members, 0 when the directory is malformed,
 *	-1 when the archive cannot be read.
 *
 *----------------------------------------------------------------------
 */

static int
ReadCentralDirectory(Tcl_Channel chan, Tcl_WideInt cdStart, uint32_t cdSize,
	uint32_t count, std::vector<PendingMember> *members)
{
    std::vector<unsigned char> cd(cdSize);
    if (Tcl_Seek(chan, cdStart, SEEK_SET) < 0) {
	return -1;
    }
    if (cdSize > 0 && Tcl_Read(chan, (char *) cd.data(), (int) cdSize)
	    != (int) cdSize) {
	return -1;
    }

    std::size_t pos = 0;
    for (uint32_t i = 0; i < count; i++) {
	if (cdSize - pos < (std::size_t) CENTRAL_HEADER_SIZE) {
	    return 0;
	}
	const unsigned char *h = cd.data() + pos;
	if (Get32(h) != CENTRAL_HEADER_SIGNATURE) {
	    return 0;
	}
	std::size_t nameLen = Get16(h + 28);
	std::size_t skip = nameLen + Get16(h + 30) + Get16(h + 32);
	if (cdSize - pos - CENTRAL_HEADER_SIZE < skip) {
	    return 0;
	}
	PendingMember m;
	m.dosTime = (uint16_t) Get16(h + 12);
	m.dosDate = (uint16_t) Get16(h + 14);
	m.crc32 = Get32(h + 16);
	m.compressedSize = Get32(h + 20);
	m.size = Get32(h + 24);
	m.localHeaderOffset = Get32(h + 42);

	/* One character per stored byte, in Tcl's string form. */
	const unsigned char *name = h + CENTRAL_HEADER_SIZE;
	for (std::size_t k = 0; k < nameLen; k++) {
	    unsigned char b = name[k];
	    if (b != 0 && b < 0x80) {
		m.name += (char) b;
	    } else {
		m.name += (char) (0xC0 | (b >> 6));
		m.name += (char) (0x80 | (b & 0x3F));
	    }
	}
	m.isDirectory = nameLen > 0 && name[nameLen - 1] == '/';
	if (m.isDirectory) {
	    m.name.pop_back();
	} else if ((Tcl_WideInt) m.localHeaderOffset + LOCAL_HEADER_SIZE
		+ m.compressedSize > cdStart) {
	    return 0;
	}
	members->push_back(std::move(m));
	pos += CENTRAL_HEADER_SIZE + skip;
    }
    return 1;
}


/*
 *----------------------------------------------------------------------
 *
 * ZipFsInit --
 *
 *	Registers the ZIP filesystem and makes its tables, once per
 *	process, and provides the package in the interpreter.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	The first call registers ZipFilesystem with Tcl.
 *
 *----------------------------------------------------------------------
 */

int
ZipFsInit(Tcl_Interp *interp)
{
    {
	FsLock lock;
	if (!zipFsInitialized) {
	    EntryFileTableInit(&zipFileTable);
	    Tcl_InitHashTable(&zipMountTable, TCL_STRING_KEYS);
	    Tcl_InitHashTable(&zipPointTable, TCL_STRING_KEYS);
	    Tcl_FSRegister(nullptr, &ZipFilesystem);
	    zipFsInitialized = 1;
	}
    }
    if (interp != nullptr) {
	Tcl_PkgProvide(interp, ZIPFS_PACKAGE_NAME, ZIPFS_PACKAGE_VERSION);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipMount --
 *
 *	Lists the mounted archives (archive NULL), reports the mount point
 *	of an archive (mountPoint NULL), or mounts the ZIP archive at the
 *	mount point. The central directory is read and checked in full
 *	before anything enters the tables.
 *
 * Results:
 *	TCL_OK with the list, the mount point, or (for a mount) the mount
 *	point as given; the result is untouched when the same archive is
 *	mounted at the same point already. TCL_ERROR with a message.
 *
 * Side effects:
 *	Initialises the filesystem if needed; adds entries and a mount
 *	record; tells Tcl that the mounts changed.
 *
 *----------------------------------------------------------------------
 */

int
ZipMount(Tcl_Interp *interp, const char *archive, const char *mountPoint)
{
    int initialized;
    {
	FsLock lock;
	initialized = zipFsInitialized;
    }
    if (!initialized) {
	if (interp != nullptr) {
	    ZipFsPkgInit(interp);
	} else {
	    ZipFsInit(nullptr);
	}
    }
    Tcl_HashSearch search;

    if (archive == nullptr) {
	Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
	FsLock lock;
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipArchive *a = (ZipArchive *) Tcl_GetHashValue(hPtr);
	    /*
	     * The archive as it was mounted, in its own case: the lookup
	     * key is lower-case, which on a case-sensitive file system
	     * may name no file at all.
	     */
	    Tcl_ListObjAppendElement(nullptr, list,
		    Tcl_DuplicateObj(a->openPath));
	}
	if (interp != nullptr) {
	    Tcl_SetObjResult(interp, list);
	} else {
	    Tcl_IncrRefCount(list);
	    Tcl_DecrRefCount(list);
	}
	return TCL_OK;
    }

    TclString archiveKey(AbsolutePath(archive));
    if (mountPoint == nullptr) {
	FsLock lock;
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipArchive *a = (ZipArchive *) Tcl_GetHashValue(hPtr);
	    if (std::strcmp(Tcl_GetString(a->archivePath), archiveKey.get())
		    == 0) {
		MountSetMessage(interp, Tcl_GetString(a->mountPoint));
		return TCL_OK;
	    }
	}
	MountSetMessage(interp, ZIP_NOT_MOUNTED_ARCHIVE_MSG);
	return TCL_ERROR;
    }

    MountArchiveChannel file(interp, archive);
    Tcl_Channel chan = file.chan;
    if (chan == nullptr) {
	return TCL_ERROR;
    }

    unsigned char end[END_RECORD_SIZE];
    Tcl_WideInt endOffset = Tcl_Seek(chan, -END_RECORD_SIZE, SEEK_END);
    if (endOffset < 0 || Tcl_Read(chan, (char *) end, END_RECORD_SIZE)
	    != END_RECORD_SIZE || Get32(end) != END_RECORD_SIGNATURE) {
	MountSetMessage(interp, ZIP_NO_END_RECORD_MSG);
	return TCL_ERROR;
    }

    TclString mountKey(AbsolutePath(mountPoint));
    std::string tableKey = std::string(archiveKey.get())
	    + ZIP_MOUNT_KEY_SEPARATOR + mountKey.get();
    {
	FsLock lock;
	if (Tcl_FindHashEntry(&zipMountTable, tableKey.c_str()) != nullptr) {
	    return TCL_OK;
	}
    }
    const std::string openPath = MountOpenPath(archive);

    uint32_t count = Get16(end + 8);
    uint32_t cdSize = Get32(end + 12);
    if ((Tcl_WideInt) cdSize > endOffset || cdSize > (uint32_t) INT_MAX) {
	MountSetMessage(interp, ZIP_BAD_HEADER_MSG);
	return TCL_ERROR;
    }
    Tcl_WideInt cdStart = endOffset - cdSize;
    std::vector<PendingMember> members;
    int found = ReadCentralDirectory(chan, cdStart, cdSize, count, &members);
    if (found < 0) {
	MountSetReadError(interp);
	return TCL_ERROR;
    }
    if (found == 0) {
	MountSetMessage(interp, ZIP_BAD_HEADER_MSG);
	return TCL_ERROR;
    }

    {
	/* The directory was read without the lock: another thread may
	 * have made the same mount meanwhile. */
	FsLock lock;
	if (Tcl_FindHashEntry(&zipMountTable, tableKey.c_str()) != nullptr) {
	    return TCL_OK;
	}
	ZipArchive *za = MountNew(zipTables, tableKey.c_str(),
		archiveKey.get(), mountKey.get(), openPath);
	za->dataLimit = cdStart;

	/* An entry already at the mount point (another mount there, or a
	 * directory of another archive) serves this mount as well. */
	ZipEntry *mountEntry = MountPointEntry(zipTables, za, mountKey.get());
	for (const PendingMember &m : members) {
	    EnterMember(za, mountEntry, m);
	}
    }
    Tcl_FSMountsChanged(&ZipFilesystem);
    MountSetMessage(interp, mountPoint);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipUnmount --
 *
 *	Unmounts every mount at the named mount point (MountUnmount).
 *
 *----------------------------------------------------------------------
 */

int
ZipUnmount(Tcl_Interp *interp, const char *name)
{
    return MountUnmount(zipTables, interp, name);
}

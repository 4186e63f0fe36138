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
 *	the end record, and its records must fill it exactly, as many as
 *	the end record counts (its 16-bit count may have wrapped). The whole
 *	directory is checked before anything enters the tables, so a
 *	malformed archive changes nothing. A member whose data would not
 *	lie before the directory is refused when it is opened, not here:
 *	one damaged record costs only that member.
 *
 *	The archive may follow other bytes in its file (an archive appended
 *	to a program): its start is where the directory really lies less
 *	the offset its end record gives, and every local header offset
 *	counts from that start.
 *
 *	The tables are kept by the procedures of entrytable.h, shared with
 *	the archive filesystem, which describes who holds which reference.
 */

#include "archivefs/zipmount.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "archivefs/dostime.h"
#include "archivefs/entrytable.h"
#include "archivefs/format.h"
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
static constexpr int ZIP64_LOCATOR_SIZE = 20;
static constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;
static constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
static constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
/* The tag of the extra field block that holds a record's 64-bit sizes. */
static constexpr uint32_t ZIP64_EXTRA_TAG = 0x0001;
/* General-purpose flag: the name is UTF-8. */
static constexpr uint32_t FLAG_UTF8_NAME = 0x0800;

namespace {

/*
 * The central directory's records, checked, waiting to enter the tables.
 * The names, in Tcl's string form, lie one after another in `names`,
 * each ended by a NUL.
 */
struct PendingMember {
    std::size_t nameStart;	/* offset of the name in `names` */
    int isDirectory;
    Tcl_WideInt localHeaderOffset;	/* in the file */
    uint32_t size;
    uint32_t compressedSize;
    uint32_t crc32;
    Tcl_WideInt mtime;		/* of the DOS date and time */
    uint16_t flags;
    uint16_t method;
};

struct PendingMembers {
    std::vector<PendingMember> members;
    std::string names;
};

/* What reading the central directory found. */
enum DirectoryResult {
    DIRECTORY_OK,
    DIRECTORY_MALFORMED,	/* the bad-header message */
    DIRECTORY_ZIP64,		/* the records need Zip64 */
    DIRECTORY_READ_ERROR	/* the archive cannot be read */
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
    entry->flags = entry->method = 0;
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
EnterMember(ZipArchive *archive, ZipEntry *mountEntry, const PendingMember &m,
	const char *name, EntryDirCache<ZipEntry> *cache)
{
    ZipEntry *entry = EntryEnterPath(zipTables, archive, mountEntry, name,
	    cache);

    if (entry == nullptr) {
	return;
    }
    entry->isDirectory = m.isDirectory;
    entry->localHeaderOffset = m.localHeaderOffset;
    entry->crc32 = m.crc32;
    entry->compressedSize = m.compressedSize;
    entry->size = m.size;
    entry->flags = m.flags;
    entry->method = m.method;
    entry->mtime = m.mtime;
}

/*
 *----------------------------------------------------------------------
 *
 * HasZip64Extra --
 *
 *	Whether a record's extra field holds the block of Zip64 sizes.
 *
 *----------------------------------------------------------------------
 */

static int
HasZip64Extra(const unsigned char *extra, std::size_t length)
{
    std::size_t pos = 0;

    while (length - pos >= 4) {
	uint32_t tag = Get16(extra + pos);
	std::size_t size = Get16(extra + pos + 2);
	if (tag == ZIP64_EXTRA_TAG) {
	    return 1;
	}
	if (length - pos - 4 < size) {
	    break;
	}
	pos += 4 + size;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * AppendName --
 *
 *	Appends a record's name in Tcl's string form to *names: decoded
 *	from UTF-8 when the record says it is UTF-8 (bytes that are not
 *	UTF-8 keep a character each), else one character per stored byte.
 *	Neither form holds a NUL byte.
 *
 *----------------------------------------------------------------------
 */

static void
AppendName(std::string *names, const unsigned char *name, std::size_t length,
	int utf8, Tcl_Encoding *utf8EncodingPtr)
{
    if (utf8) {
	if (*utf8EncodingPtr == nullptr) {
	    *utf8EncodingPtr = Tcl_GetEncoding(nullptr, "utf-8");
	}
	if (*utf8EncodingPtr != nullptr) {
	    Tcl_DString ds;
	    Tcl_ExternalToUtfDString(*utf8EncodingPtr, (const char *) name,
		    (int) length, &ds);
	    names->append(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
	    Tcl_DStringFree(&ds);
	    return;
	}
    }
    /* Plain ASCII, the usual name, goes in as it is. */
    std::size_t plain = 0;
    while (plain < length && name[plain] != 0 && name[plain] < 0x80) {
	plain++;
    }
    names->append((const char *) name, plain);
    for (std::size_t k = plain; k < length; k++) {
	unsigned char b = name[k];
	if (b != 0 && b < 0x80) {
	    names->push_back((char) b);
	} else {
	    names->push_back((char) (0xC0 | (b >> 6)));
	    names->push_back((char) (0x80 | (b & 0x3F)));
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ReadCentralDirectory --
 *
 *	Reads and checks the central directory of cdSize bytes at cdStart.
 *	Records are read until they fill the directory: each must carry
 *	its signature and lie wholly inside it, and their number must be
 *	the end record's 16-bit count, give or take whole wraps of 65,536.
 *	Local header offsets are counted from archiveStart.
 *
 * Results:
 *	DIRECTORY_OK with the records in *pending, or what is wrong.
 *
 * Side effects:
 *	Reads the channel.
 *
 *----------------------------------------------------------------------
 */

static DirectoryResult
ReadCentralDirectory(Tcl_Channel chan, Tcl_WideInt cdStart, uint32_t cdSize,
	uint32_t count, Tcl_WideInt archiveStart,
	PendingMembers *pending)
{
    /*
     * The directory is read in blocks, each from the channel in one call
     * (with a buffer as large), and each record is taken where it lies in
     * them (copied only when it is larger than a block): no buffer as
     * large as the directory.
     */
    ArchiveBlockReader reader;
    ArchiveBlockReaderInit(&reader, ArchiveChannelSource(chan),
	    ARCHIVE_DIRECTORY_READ_BLOCK);
    Tcl_SetChannelBufferSize(chan, (int) ARCHIVE_DIRECTORY_READ_BLOCK);
    ArchiveSource src = ArchiveBlockSource(&reader);
    std::vector<unsigned char> large;
    DosTimeBatch times;
    DosTimeBatchInit(&times);

    /* No record is shorter than its header. */
    pending->members.reserve(cdSize / CENTRAL_HEADER_SIZE);
    Tcl_Encoding utf8 = nullptr;
    DirectoryResult result = DIRECTORY_OK;
    std::size_t pos = 0;
    while (pos < cdSize) {
	if (cdSize - pos < (std::size_t) CENTRAL_HEADER_SIZE) {
	    result = DIRECTORY_MALFORMED;
	    break;
	}
	const Tcl_WideInt at = cdStart + (Tcl_WideInt) pos;
	int readError;
	const unsigned char *h = ArchiveBlockBytes(&reader, at,
		CENTRAL_HEADER_SIZE, &readError);
	if (h == nullptr) {
	    result = DIRECTORY_READ_ERROR;
	    break;
	}
	if (Get32(h) != CENTRAL_HEADER_SIGNATURE) {
	    result = DIRECTORY_MALFORMED;
	    break;
	}
	std::size_t nameLen = Get16(h + 28);
	std::size_t extraLen = Get16(h + 30);
	std::size_t skip = nameLen + extraLen + Get16(h + 32);
	if (cdSize - pos - CENTRAL_HEADER_SIZE < skip) {
	    result = DIRECTORY_MALFORMED;
	    break;
	}
	/* The header with the name and the extra field that follow it. */
	std::size_t recordLen = CENTRAL_HEADER_SIZE + nameLen + extraLen;
	h = ArchiveBlockBytes(&reader, at, recordLen, &readError);
	if (h == nullptr && !readError) {
	    large.resize(recordLen);
	    if (src.readAtProc(src.clientData, at, large.data(), recordLen)
		    == (long long) recordLen) {
		h = large.data();
	    }
	}
	if (h == nullptr) {
	    result = DIRECTORY_READ_ERROR;
	    break;
	}
	PendingMember m;
	m.flags = (uint16_t) Get16(h + 8);
	m.method = (uint16_t) Get16(h + 10);
	m.mtime = DosTimeBatchConvert(&times, Get16(h + 14), Get16(h + 12));
	m.crc32 = Get32(h + 16);
	m.compressedSize = Get32(h + 20);
	m.size = Get32(h + 24);
	uint32_t offset = Get32(h + 42);
	const unsigned char *name = h + CENTRAL_HEADER_SIZE;
	if ((m.compressedSize == 0xFFFFFFFF || m.size == 0xFFFFFFFF
		|| offset == 0xFFFFFFFF)
		&& HasZip64Extra(name + nameLen, extraLen)) {
	    result = DIRECTORY_ZIP64;
	    break;
	}
	m.localHeaderOffset = archiveStart + offset;
	m.nameStart = pending->names.size();
	AppendName(&pending->names, name, nameLen,
		(m.flags & FLAG_UTF8_NAME) != 0, &utf8);
	/* The name's last character, not a byte of a longer one. */
	m.isDirectory = nameLen > 0 && name[nameLen - 1] == '/';
	if (m.isDirectory) {
	    pending->names.pop_back();
	}
	pending->names.push_back('\0');
	pending->members.push_back(m);
	pos += CENTRAL_HEADER_SIZE + skip;
    }
    if (utf8 != nullptr) {
	Tcl_FreeEncoding(utf8);
    }
    if (result == DIRECTORY_OK
	    && (pending->members.size() & 0xFFFF) != count) {
	result = DIRECTORY_MALFORMED;
    }
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * IsZip64Archive --
 *
 *	Whether the end record is preceded by the locator of a Zip64 end
 *	record: the end record's counts and sizes then stand for larger
 *	ones that it cannot hold.
 *
 *----------------------------------------------------------------------
 */

static int
IsZip64Archive(Tcl_Channel chan, Tcl_WideInt endOffset)
{
    unsigned char locator[ZIP64_LOCATOR_SIZE];

    return endOffset >= ZIP64_LOCATOR_SIZE
	    && Tcl_Seek(chan, endOffset - ZIP64_LOCATOR_SIZE, SEEK_SET) >= 0
	    && Tcl_Read(chan, (char *) locator, ZIP64_LOCATOR_SIZE)
		    == ZIP64_LOCATOR_SIZE
	    && Get32(locator) == ZIP64_LOCATOR_SIGNATURE;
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

    /* The spelling the mount keeps (ArchiveSpelledPath); its lookup key
     * is the mount table's, so every path it leads back to finds it. */
    TclString spelled(ArchiveSpelledPath(archive));
    TclString archiveKey(AbsolutePath(spelled.get()));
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
    const std::string openPath(spelled.get());

    uint32_t count = Get16(end + 8);
    uint32_t cdSize = Get32(end + 12);
    uint32_t cdOffset = Get32(end + 16);
    if (IsZip64Archive(chan, endOffset)) {
	MountSetMessage(interp, ZIP_ZIP64_MSG);
	return TCL_ERROR;
    }
    if ((Tcl_WideInt) cdSize > endOffset || cdSize > (uint32_t) INT_MAX
	    || (Tcl_WideInt) cdOffset > endOffset - cdSize) {
	MountSetMessage(interp, ZIP_BAD_HEADER_MSG);
	return TCL_ERROR;
    }
    Tcl_WideInt cdStart = endOffset - cdSize;
    PendingMembers pending;
    /* The time zone is looked up once for all the members' times. */
    PlatformTimeZoneRefresh();
    switch (ReadCentralDirectory(chan, cdStart, cdSize, count,
	    cdStart - cdOffset, &pending)) {
    case DIRECTORY_OK:
	break;
    case DIRECTORY_READ_ERROR:
	MountSetReadError(interp);
	return TCL_ERROR;
    case DIRECTORY_ZIP64:
	MountSetMessage(interp, ZIP_ZIP64_MSG);
	return TCL_ERROR;
    case DIRECTORY_MALFORMED:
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
		archiveKey.get(), mountKey.get(), openPath, file.mtime);
	za->dataLimit = cdStart;

	/* An entry already at the mount point (another mount there, or a
	 * directory of another archive) serves this mount as well. */
	ZipEntry *mountEntry = MountPointEntry(zipTables, za, mountKey.get());
	EntryDirCache<ZipEntry> cache;
	for (const PendingMember &m : pending.members) {
	    EnterMember(za, mountEntry, m, pending.names.c_str() + m.nameStart,
		    &cache);
	}
    }
    Tcl_FSMountsChanged(&ZipFilesystem);
    MountSetMessage(interp, mountPoint);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipDirectoryName --
 *
 *	The name by which a directory of a mounted ZIP archive spells the
 *	last component of a key (EntryDirectoryName). With the lock held.
 *
 *----------------------------------------------------------------------
 */

const char *
ZipDirectoryName(const char *key)
{
    return EntryDirectoryName(zipTables, key);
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

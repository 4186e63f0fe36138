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
 *	Ownership is that of the archive filesystem: the file table holds
 *	one reference on each entry, each path object one more, each child
 *	one on its parent; each entry holds one on its mount record, the
 *	mount table one more until the unmount, which clears `valid`. Every
 *	mount keeps a list of the entries whose `archive` it is.
 */

#include "archivefs/zipmount.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archivefs/paths.h"
#include "constants.h"

Tcl_HashTable zipFileTable;
Tcl_HashTable zipMountTable;
int zipFsInitialized = 0;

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

/* Closes the archive channel on every way out of ZipMount. */
struct ZipChannelCloser {
    Tcl_Channel chan;
    ~ZipChannelCloser() { Tcl_Close(nullptr, chan); }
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
    archive->refCount++;
}

void
ZipArchiveRelease(ZipArchive *archive)
{
    if (--archive->refCount > 0) {
	return;
    }
    Tcl_DecrRefCount(archive->archivePath);
    Tcl_DecrRefCount(archive->mountPoint);
    Tcl_DecrRefCount(archive->openPath);
    delete archive;
}

void
ZipEntryRetain(ZipEntry *entry)
{
    entry->refCount++;
}

void
ZipEntryRelease(ZipEntry *entry)
{
    /* Iterative, so a deep chain of parents costs no stack. */
    while (entry != nullptr && --entry->refCount <= 0) {
	ZipEntry *parent = entry->parent;
	ZipArchive *archive = entry->archive;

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
	if (archive != nullptr) {
	    ZipArchiveRelease(archive);
	}
	entry = parent;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ListPush, ListRemove, SetOwner --
 *
 *	The per-mount list of the entries whose `archive` is that mount,
 *	and the move of an entry (with its reference) to another mount.
 *
 *----------------------------------------------------------------------
 */

static void
ListPush(ZipArchive *archive, ZipEntry *entry)
{
    entry->mountPrev = nullptr;
    entry->mountNext = archive->firstEntry;
    if (archive->firstEntry != nullptr) {
	archive->firstEntry->mountPrev = entry;
    }
    archive->firstEntry = entry;
}

static void
ListRemove(ZipArchive *archive, ZipEntry *entry)
{
    if (entry->mountPrev != nullptr) {
	entry->mountPrev->mountNext = entry->mountNext;
    } else {
	archive->firstEntry = entry->mountNext;
    }
    if (entry->mountNext != nullptr) {
	entry->mountNext->mountPrev = entry->mountPrev;
    }
    entry->mountPrev = entry->mountNext = nullptr;
}

static void
SetOwner(ZipEntry *entry, ZipArchive *archive)
{
    ZipArchive *old = entry->archive;

    if (old == archive) {
	return;
    }
    ListRemove(old, entry);
    ListPush(archive, entry);
    entry->archive = archive;
    ZipArchiveRetain(archive);
    ZipArchiveRelease(old);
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
LinkChild(ZipEntry *parent, ZipEntry *child, const char *childKey)
{
    int isNew;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&parent->children, childKey,
	    &isNew);

    if (!isNew) {
	ZipEntry *other = (ZipEntry *) Tcl_GetHashValue(hPtr);
	if (other != child) {
	    other->childHash = nullptr;
	}
    }
    Tcl_SetHashValue(hPtr, child);
    child->childHash = hPtr;
    child->parent = parent;
    ZipEntryRetain(parent);
}

static void
UnlinkParent(ZipEntry *entry)
{
    if (entry->childHash != nullptr) {
	Tcl_DeleteHashEntry(entry->childHash);
	entry->childHash = nullptr;
    }
    ZipEntry *parent = entry->parent;
    entry->parent = nullptr;
    if (parent != nullptr) {
	ZipEntryRelease(parent);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * NewEntry --
 *
 *	Makes a directory entry, enters it in zipFileTable under `key`
 *	(which must be absent) and, when a parent is given, in the parent's
 *	children under `childKey`.
 *
 * Results:
 *	The entry, holding the file table's reference.
 *
 *----------------------------------------------------------------------
 */

static ZipEntry *
NewEntry(ZipArchive *archive, Tcl_Obj *name, const char *key,
	ZipEntry *parent, const char *childKey)
{
    ZipEntry *entry = new ZipEntry();
    int isNew;

    entry->refCount = 1;
    entry->name = name;
    Tcl_IncrRefCount(name);
    entry->archive = archive;
    ZipArchiveRetain(archive);
    entry->isDirectory = 1;
    Tcl_InitHashTable(&entry->children, TCL_STRING_KEYS);
    entry->key = Tcl_NewStringObj(key, -1);
    Tcl_IncrRefCount(entry->key);
    entry->fileHash = Tcl_CreateHashEntry(&zipFileTable, key, &isNew);
    Tcl_SetHashValue(entry->fileHash, entry);
    if (parent != nullptr) {
	LinkChild(parent, entry, childKey);
    }
    ListPush(archive, entry);
    return entry;
}

static ZipEntry *
FindEntry(const char *key)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&zipFileTable, key);
    return hPtr ? (ZipEntry *) Tcl_GetHashValue(hPtr) : nullptr;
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
    time_t now = time(nullptr);
    struct tm tm = *localtime(&now);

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
 *	Enters one member record: folds its name on its own, so that no
 *	spelling (a leading slash, a drive prefix, components of two dots,
 *	backslashes) leads out of the mount point, makes the directories on
 *	the way, and makes or takes over the member's entry. A name that
 *	folds to nothing makes no entry.
 *
 *----------------------------------------------------------------------
 */

static void
EnterMember(ZipArchive *archive, ZipEntry *mountEntry, const PendingMember &m)
{
    TclString folded(CanonicalPath("", m.name.c_str()));
    std::string name(folded.get());

    name.erase(0, 1);
    if (!name.empty() && name.back() == '/') {
	name.pop_back();
    }
    if (name.empty()) {
	return;
    }

    const std::string mountKey(Tcl_GetString(archive->mountPoint));
    ZipEntry *parent = mountEntry;
    std::size_t start = 0;

    for (;;) {
	std::size_t slash = name.find('/', start);
	std::string component = name.substr(start,
		slash == std::string::npos ? std::string::npos : slash - start);
	std::string path = mountKey + "/" + name.substr(0, slash);
	TclString key(DupString(path.c_str(), 1));
	ZipEntry *entry = FindEntry(key.get());

	if (slash != std::string::npos) {
	    if (entry == nullptr) {
		entry = NewEntry(archive,
			Tcl_NewStringObj(component.c_str(), -1), key.get(),
			parent, path.c_str());
	    }
	    parent = entry;
	    start = slash + 1;
	    continue;
	}

	if (entry == nullptr) {
	    entry = NewEntry(archive, Tcl_NewStringObj(component.c_str(), -1),
		    key.get(), parent, path.c_str());
	} else {
	    /* Taken over: the member of the later record is the one read. */
	    SetOwner(entry, archive);
	    if (entry->parent != parent) {
		UnlinkParent(entry);
		LinkChild(parent, entry, path.c_str());
		Tcl_Obj *newName = Tcl_NewStringObj(component.c_str(), -1);
		Tcl_IncrRefCount(newName);
		Tcl_DecrRefCount(entry->name);
		entry->name = newName;
	    }
	}
	entry->isDirectory = m.isDirectory;
	entry->localHeaderOffset = m.localHeaderOffset;
	entry->crc32 = m.crc32;
	entry->compressedSize = m.compressedSize;
	entry->size = m.size;
	entry->mtime = DosTimeToSeconds(m.dosDate, m.dosTime);
	return;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * GiveEntry, HandOverShared --
 *
 *	Before a mount's entries go, hand other mounts the entries they
 *	still need: the mount point entry of a mount made inside this
 *	mount's tree, and the directories between such a mount point and
 *	the entries of that mount hanging below them.
 *
 *----------------------------------------------------------------------
 */

static void
GiveEntry(ZipEntry *entry, ZipArchive *to, int asMountPoint)
{
    SetOwner(entry, to);
    entry->isDirectory = 1;
    entry->localHeaderOffset = entry->size = entry->compressedSize = 0;
    entry->crc32 = 0;
    entry->mtime = 0;
    if (asMountPoint) {
	UnlinkParent(entry);
	Tcl_IncrRefCount(to->mountPoint);
	Tcl_DecrRefCount(entry->name);
	entry->name = to->mountPoint;
    }
}

static void
HandOverShared(ZipArchive *archive)
{
    Tcl_HashSearch search;

    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
	    hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	ZipArchive *other = (ZipArchive *) Tcl_GetHashValue(hPtr);
	if (other == archive || !other->valid) {
	    continue;
	}
	ZipEntry *entry = FindEntry(Tcl_GetString(other->mountPoint));
	if (entry != nullptr && entry->archive == archive) {
	    GiveEntry(entry, other, 1);
	}
    }

    std::vector<ZipEntry *> own;
    for (ZipEntry *e = archive->firstEntry; e != nullptr; e = e->mountNext) {
	own.push_back(e);
    }
    for (ZipEntry *e : own) {
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&e->children, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipEntry *child = (ZipEntry *) Tcl_GetHashValue(hPtr);
	    ZipArchive *other = child->archive;
	    if (other == archive || !other->valid) {
		continue;
	    }
	    const char *otherKey = Tcl_GetString(other->mountPoint);
	    std::size_t otherLen = std::strlen(otherKey);
	    ZipEntry *up = child->parent;
	    while (up != nullptr && up->archive == archive) {
		const char *upKey = Tcl_GetString(up->key);
		if (std::strlen(upKey) < otherLen) {
		    break;
		}
		ZipEntry *next = up->parent;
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
 *	Removes one mount: takes it out of zipMountTable, hands other
 *	mounts the entries they still need, detaches every remaining entry
 *	of the mount from the file table and from its parent's children,
 *	and only then releases the table's references, so no release can
 *	meet an entry already freed.
 *
 *----------------------------------------------------------------------
 */

static void
RemoveMount(ZipArchive *archive)
{
    archive->valid = 0;
    if (archive->mountHash != nullptr) {
	Tcl_DeleteHashEntry(archive->mountHash);
	archive->mountHash = nullptr;
    }
    HandOverShared(archive);

    std::vector<ZipEntry *> detached;
    for (ZipEntry *e = archive->firstEntry; e != nullptr; ) {
	ZipEntry *next = e->mountNext;
	e->mountPrev = e->mountNext = nullptr;
	if (e->fileHash != nullptr) {
	    Tcl_DeleteHashEntry(e->fileHash);
	    e->fileHash = nullptr;
	}
	if (e->childHash != nullptr) {
	    Tcl_DeleteHashEntry(e->childHash);
	    e->childHash = nullptr;
	}
	detached.push_back(e);
	e = next;
    }
    archive->firstEntry = nullptr;
    for (ZipEntry *e : detached) {
	ZipEntryRelease(e);
    }
    ZipArchiveRelease(archive);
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
SetMessage(Tcl_Interp *interp, const char *message)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    }
}

static void
SetReadError(Tcl_Interp *interp)
{
    if (interp != nullptr) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s%s", ARCHIVE_READ_ERROR_MSG,
		Tcl_ErrnoMsg(Tcl_GetErrno())));
    }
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
    if (!zipFsInitialized) {
	Tcl_InitHashTable(&zipFileTable, TCL_STRING_KEYS);
	Tcl_InitHashTable(&zipMountTable, TCL_STRING_KEYS);
	Tcl_FSRegister(nullptr, &ZipFilesystem);
	zipFsInitialized = 1;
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
    if (!zipFsInitialized) {
	if (interp != nullptr) {
	    ZipFsPkgInit(interp);
	} else {
	    ZipFsInit(nullptr);
	}
    }
    Tcl_HashSearch search;

    if (archive == nullptr) {
	Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipArchive *a = (ZipArchive *) Tcl_GetHashValue(hPtr);
	    Tcl_ListObjAppendElement(nullptr, list,
		    Tcl_DuplicateObj(a->archivePath));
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
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipArchive *a = (ZipArchive *) Tcl_GetHashValue(hPtr);
	    if (std::strcmp(Tcl_GetString(a->archivePath), archiveKey.get())
		    == 0) {
		SetMessage(interp, Tcl_GetString(a->mountPoint));
		return TCL_OK;
	    }
	}
	SetMessage(interp, ZIP_NOT_MOUNTED_ARCHIVE_MSG);
	return TCL_ERROR;
    }

    Tcl_Channel chan = Tcl_OpenFileChannel(interp, archive, "r", 0);
    if (chan == nullptr) {
	return TCL_ERROR;
    }
    ZipChannelCloser closer{chan};
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary")
	    != TCL_OK) {
	return TCL_ERROR;
    }

    unsigned char end[END_RECORD_SIZE];
    Tcl_WideInt endOffset = Tcl_Seek(chan, -END_RECORD_SIZE, SEEK_END);
    if (endOffset < 0 || Tcl_Read(chan, (char *) end, END_RECORD_SIZE)
	    != END_RECORD_SIZE || Get32(end) != END_RECORD_SIGNATURE) {
	SetMessage(interp, ZIP_NO_END_RECORD_MSG);
	return TCL_ERROR;
    }

    TclString mountKey(AbsolutePath(mountPoint));
    std::string tableKey = std::string(archiveKey.get())
	    + ZIP_MOUNT_KEY_SEPARATOR + mountKey.get();
    if (Tcl_FindHashEntry(&zipMountTable, tableKey.c_str()) != nullptr) {
	return TCL_OK;
    }

    uint32_t count = Get16(end + 8);
    uint32_t cdSize = Get32(end + 12);
    if ((Tcl_WideInt) cdSize > endOffset || cdSize > (uint32_t) INT_MAX) {
	SetMessage(interp, ZIP_BAD_HEADER_MSG);
	return TCL_ERROR;
    }
    Tcl_WideInt cdStart = endOffset - cdSize;
    std::vector<PendingMember> members;
    int found = ReadCentralDirectory(chan, cdStart, cdSize, count, &members);
    if (found < 0) {
	SetReadError(interp);
	return TCL_ERROR;
    }
    if (found == 0) {
	SetMessage(interp, ZIP_BAD_HEADER_MSG);
	return TCL_ERROR;
    }

    ZipArchive *za = new ZipArchive();
    za->valid = 1;
    za->refCount = 1;			/* the mount table's */
    za->archivePath = Tcl_NewStringObj(archiveKey.get(), -1);
    Tcl_IncrRefCount(za->archivePath);
    za->mountPoint = Tcl_NewStringObj(mountKey.get(), -1);
    Tcl_IncrRefCount(za->mountPoint);
    za->openPath = OpenPathOf(archive);
    za->dataLimit = cdStart;
    int isNew;
    za->mountHash = Tcl_CreateHashEntry(&zipMountTable, tableKey.c_str(),
	    &isNew);
    Tcl_SetHashValue(za->mountHash, za);

    /* An entry already at the mount point (another mount there, or a
     * directory of another archive) serves this mount as well. */
    ZipEntry *mountEntry = FindEntry(mountKey.get());
    if (mountEntry == nullptr) {
	mountEntry = NewEntry(za, za->mountPoint, mountKey.get(), nullptr,
		nullptr);
    }
    for (const PendingMember &m : members) {
	EnterMember(za, mountEntry, m);
    }
    Tcl_FSMountsChanged(&ZipFilesystem);
    SetMessage(interp, mountPoint);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipUnmount --
 *
 *	Unmounts every mount whose mount point has the lookup key of the
 *	name (keys are compared for equality: blind to case, and no
 *	character of the name or of a mount point is a pattern).
 *
 * Results:
 *	TCL_OK (result untouched), or TCL_ERROR with the name and the
 *	nothing-mounted message appended to the result (when interp is
 *	given).
 *
 * Side effects:
 *	Removes the mounts and their entries; tells Tcl the mounts changed.
 *
 *----------------------------------------------------------------------
 */

int
ZipUnmount(Tcl_Interp *interp, const char *name)
{
    std::vector<ZipArchive *> targets;

    if (zipFsInitialized) {
	TclString key(AbsolutePath(name));
	Tcl_HashSearch search;
	for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&zipMountTable, &search);
		hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
	    ZipArchive *a = (ZipArchive *) Tcl_GetHashValue(hPtr);
	    if (std::strcmp(Tcl_GetString(a->mountPoint), key.get()) == 0) {
		targets.push_back(a);
	    }
	}
    }
    if (targets.empty()) {
	if (interp != nullptr) {
	    Tcl_AppendResult(interp, name, ZIP_NOTHING_MOUNTED_MSG,
		    (char *) nullptr);
	}
	return TCL_ERROR;
    }

    /* All of them are going: none needs to be handed another's entries. */
    for (ZipArchive *a : targets) {
	a->valid = 0;
    }
    for (ZipArchive *a : targets) {
	RemoveMount(a);
    }
    Tcl_FSMountsChanged(&ZipFilesystem);
    return TCL_OK;
}

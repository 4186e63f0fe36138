/*
 * fs.cpp --
 *
 *	The archive filesystem as Tcl sees it: its Tcl_Filesystem table,
 *	made of the procedures every read-only archive filesystem shares
 *	(fsshared.h) and this format's own parts. Every answer comes from
 *	the entry tables the mounts fill; the filesystem is read-only, so
 *	the slots that would create, delete, rename, copy into, link or
 *	touch anything fail or stay empty and Tcl makes those operations
 *	fail.
 */

#include "archivefs/channel.h"
#include "archivefs/format.h"
#include "archivefs/fsshared.h"
#include "archivefs/mount.h"
#include "constants.h"

/* The attributes of an entry, in the order `file attributes` lists them. */
enum ArchiveAttribute {
    ATTR_MOUNTPOINT, ATTR_SIZE, ATTR_OFFSET, ATTR_COMPRESSION,
    ATTR_COMPRESSEDSIZE, ATTR_ARCHIVE, ATTR_COUNT
};
static const char *const archiveAttributeNames[ATTR_COUNT + 1] = {
    "-mountpoint", "-size", "-offset", "-compression", "-compressedsize",
    "-archive", nullptr
};

/*
 *----------------------------------------------------------------------
 *
 * ArchiveGetAttribute --
 *
 *	The six read-only attributes of an entry: its mount point, size,
 *	data offset, compression method, stored size and archive.
 *
 * Results:
 *	TCL_OK with a new value in *valuePtr, or TCL_ERROR (no message) for
 *	an unknown index.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveGetAttribute(ArchiveEntry *entry, int index, Tcl_Obj **valuePtr)
{
    if (index >= ATTR_COUNT) {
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
	/* The archive's path in its own case, as the ZIP filesystem gives
	 * it: the lower-case key may name no file. */
	*valuePtr = Tcl_DuplicateObj(entry->archive->openPath);
	break;
    case ATTR_COUNT:
	return TCL_ERROR;
    }
    return TCL_OK;
}

/* The format's own parts of the filesystem (see fsshared.h). */
struct ArchiveFsTraits {
    using Entry = ArchiveEntry;
    using Archive = ArchiveInfo;
    static constexpr const char *NOT_DIRECTORY_MSG = ARCHIVE_NOT_DIRECTORY_MSG;
    static constexpr const char *const *ATTRIBUTE_NAMES = archiveAttributeNames;

    static const Tcl_Filesystem *Filesystem() { return &ArchiveFilesystem; }
    static int Initialized() { return archiveFsInitialized; }
    static Tcl_HashTable *FileTable() { return &archiveFileTable; }
    static Tcl_HashTable *MountTable() { return &archiveMountTable; }
    static void Retain(ArchiveEntry *entry) { ArchiveEntryRetain(entry); }
    static void Release(ArchiveEntry *entry) { ArchiveEntryRelease(entry); }
    /* The archive magic. */
    static Tcl_Obj *PathType() {
	return Tcl_NewStringObj(ARCHIVE_MAGIC, (int) ARCHIVE_MAGIC_LEN);
    }
    static int GetAttribute(ArchiveEntry *entry, int index,
	    Tcl_Obj **valuePtr) {
	return ArchiveGetAttribute(entry, index, valuePtr);
    }
};

/* The filesystem table; members open through ArchiveOpenFileChannel. */
const Tcl_Filesystem ArchiveFilesystem =
	FsTable<ArchiveFsTraits>(ARCHIVE_FS_TYPE_NAME, ArchiveOpenFileChannel);

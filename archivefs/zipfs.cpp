/*
 * zipfs.cpp --
 *
 *	The ZIP filesystem as Tcl sees it: the Tcl_Filesystem table and its
 *	procedures, the package init procedure and the zipfs_mount and
 *	zipfs_unmount commands. Every answer comes from the entry tables the
 *	mounts fill; the filesystem is read-only.
 */

#include "archivefs/fsshared.h"
#include "archivefs/zipmount.h"
#include "constants.h"

/* The attributes of an entry, in the order `file attributes` lists them. */
enum ZipAttribute {
    ATTR_MOUNTPOINT, ATTR_SIZE, ATTR_CRC, ATTR_COMPRESSEDSIZE, ATTR_ARCHIVE,
    ATTR_OFFSET, ATTR_COUNT
};
static const char *const zipAttributeNames[ATTR_COUNT + 1] = {
    "-mountpoint", "-size", "-crc", "-compressedsize", "-archive", "-offset",
    nullptr
};

/*
 *----------------------------------------------------------------------
 *
 * ZipGetAttribute --
 *
 *	The six read-only attributes of an entry: its mount point, size,
 *	CRC-32 (signed, as Tcl integers are), compressed size, archive (its
 *	absolute path in its own case) and the file offset of its local
 *	header.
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
ZipGetAttribute(ZipEntry *entry, int index, Tcl_Obj **valuePtr)
{
    if (index >= ATTR_COUNT) {
	return TCL_ERROR;
    }
    switch ((ZipAttribute) index) {
    case ATTR_MOUNTPOINT:
	*valuePtr = Tcl_DuplicateObj(entry->archive->mountPoint);
	break;
    case ATTR_SIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->size);
	break;
    case ATTR_CRC:
	*valuePtr = Tcl_NewIntObj((int32_t) entry->crc32);
	break;
    case ATTR_COMPRESSEDSIZE:
	*valuePtr = Tcl_NewWideIntObj(entry->compressedSize);
	break;
    case ATTR_ARCHIVE:
	/* As the list form of zipfs_mount spells it. */
	*valuePtr = Tcl_DuplicateObj(entry->archive->openPath);
	break;
    case ATTR_OFFSET:
	*valuePtr = Tcl_NewWideIntObj(entry->localHeaderOffset);
	break;
    case ATTR_COUNT:
	return TCL_ERROR;
    }
    return TCL_OK;
}

/* The format's own parts of the filesystem (see fsshared.h). */
struct ZipFsTraits {
    using Entry = ZipEntry;
    using Archive = ZipArchive;
    static constexpr const char *NOT_DIRECTORY_MSG = ZIP_NOT_DIRECTORY_MSG;
    static constexpr const char *const *ATTRIBUTE_NAMES = zipAttributeNames;

    static const Tcl_Filesystem *Filesystem() { return &ZipFilesystem; }
    static int Initialized() { return zipFsInitialized; }
    static Tcl_HashTable *FileTable() { return &zipFileTable; }
    static Tcl_HashTable *MountTable() { return &zipMountTable; }
    static void Retain(ZipEntry *entry) { ZipEntryRetain(entry); }
    static void Release(ZipEntry *entry) { ZipEntryRelease(entry); }
    static Tcl_Obj *PathType() { return Tcl_NewStringObj(ZIP_PATH_TYPE, -1); }
    static int GetAttribute(ZipEntry *entry, int index, Tcl_Obj **valuePtr) {
	return ZipGetAttribute(entry, index, valuePtr);
    }
};

/* The filesystem table; members open through ZipOpenFileChannel. */
const Tcl_Filesystem ZipFilesystem =
	FsTable<ZipFsTraits>(ZIP_FS_TYPE_NAME, ZipOpenFileChannel);

/*
 *----------------------------------------------------------------------
 *
 * ZipMountObjCmd --
 *
 *	zipfs_mount ?archive? ?mountpoint?
 *
 * Results:
 *	That of ZipMount: the list of mounted archives, the mount point of
 *	an archive, or the mount point of a new mount.
 *
 * Side effects:
 *	May mount an archive.
 *
 *----------------------------------------------------------------------
 */

static int
ZipMountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 1, objv, ZIP_MOUNT_USAGE);
	return TCL_ERROR;
    }
    return ZipMount(interp, objc > 1 ? Tcl_GetString(objv[1]) : nullptr,
	    objc > 2 ? Tcl_GetString(objv[2]) : nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * ZipUnmountObjCmd --
 *
 *	zipfs_unmount mountpoint
 *
 * Results:
 *	TCL_OK with an empty result, or TCL_ERROR naming the mount point
 *	when nothing is mounted there.
 *
 * Side effects:
 *	Unmounts every mount at the mount point.
 *
 *----------------------------------------------------------------------
 */

static int
ZipUnmountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, ZIP_UNMOUNT_USAGE);
	return TCL_ERROR;
    }
    return ZipUnmount(interp, Tcl_GetString(objv[1]));
}

/*
 *----------------------------------------------------------------------
 *
 * ZipFsPkgInit --
 *
 *	Initialises the ZIP filesystem package in an interpreter:
 *	registration (once), the package, and zipfs_mount and
 *	zipfs_unmount in interpreters that are not safe.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Creates commands; provides the package.
 *
 *----------------------------------------------------------------------
 */

int
ZipFsPkgInit(Tcl_Interp *interp)
{
    ZipFsInit(interp);
    if (!Tcl_IsSafe(interp)) {
	Tcl_CreateObjCommand(interp, CMD_ZIPFS_MOUNT, ZipMountObjCmd, nullptr,
		nullptr);
	Tcl_CreateObjCommand(interp, CMD_ZIPFS_UNMOUNT, ZipUnmountObjCmd,
		nullptr, nullptr);
    }
    return TCL_OK;
}

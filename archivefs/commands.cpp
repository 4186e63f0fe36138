/*
 * commands.cpp --
 *
 *	The archive filesystem package: its registration with Tcl, the
 *	package it provides in each interpreter, the archive_mount,
 *	archive_unmount and archive_key commands, and the archive key of the
 *	process.
 */

#include <string>

#include "archivefs/archivefs.h"
#include "archivefs/mount.h"
#include "archivefs/paths.h"
#include "archivefs/rc4.h"
#include "constants.h"

/* Set by the first ArchiveFsInit: the filesystem is registered. */
int archiveFsInitialized = 0;

/*
 * The one RC4 key of the process: its bytes, empty when no key is set.
 * Set and cleared only by archive_key; member channels key their ciphers
 * with a copy made when they are opened. Kept as bytes rather than a Tcl
 * value, which belongs to one thread.
 */
static std::string archiveKeyBytes;

/*
 *----------------------------------------------------------------------
 *
 * ArchiveKeyGet, ArchiveKeyIsSet --
 *
 *	The archive key as it is now, for any thread.
 *
 * Results:
 *	ArchiveKeyGet: 1 with the key's bytes in *key, or 0 when no key is
 *	set. ArchiveKeyIsSet: 1 when a key is set.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveKeyGet(std::string *key)
{
    FsLock lock;
    if (archiveKeyBytes.empty()) {
	return 0;
    }
    *key = archiveKeyBytes;
    return 1;
}

int
ArchiveKeyIsSet(void)
{
    FsLock lock;
    return !archiveKeyBytes.empty();
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFsInit --
 *
 *	Registers the archive filesystem and makes its tables, once per
 *	process, and provides the package in the interpreter.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	The first call registers ArchiveFilesystem with Tcl.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveFsInit(Tcl_Interp *interp)
{
    {
	FsLock lock;
	if (!archiveFsInitialized) {
	    ArchiveTablesInit();
	    Tcl_FSRegister(nullptr, &ArchiveFilesystem);
	    archiveFsInitialized = 1;
	}
    }
    Tcl_PkgProvide(interp, ARCHIVEFS_PACKAGE_NAME, ARCHIVEFS_PACKAGE_VERSION);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveMountObjCmd --
 *
 *	archive_mount archive mountpoint
 *
 * Results:
 *	That of ArchiveMount: TCL_OK (result: the mount point as given),
 *	TCL_ERROR, or MOUNT_PAUSED when the mount stopped after the pause
 *	member (calling again with the same arguments completes it).
 *
 * Side effects:
 *	Mounts the archive.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveMountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 1, objv, ARCHIVE_MOUNT_USAGE);
	return TCL_ERROR;
    }
    return ArchiveMount(interp, Tcl_GetString(objv[1]),
	    Tcl_GetString(objv[2]));
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveUnmountObjCmd --
 *
 *	archive_unmount mountpoint
 *
 * Results:
 *	TCL_OK with an empty result, or TCL_ERROR naming the mount point
 *	when nothing is mounted there.
 *
 * Side effects:
 *	Unmounts every mount whose mount point matches the argument.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveUnmountObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, ARCHIVE_UNMOUNT_USAGE);
	return TCL_ERROR;
    }
    return ArchiveUnmount(interp, Tcl_GetString(objv[1]));
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveKeyObjCmd --
 *
 *	archive_key key
 *
 * Results:
 *	TCL_OK with an empty result; TCL_ERROR for a key holding a character
 *	above U+00FF, which is no byte (the key is left as it was).
 *
 * Side effects:
 *	Sets the process's archive key to the argument's bytes, or clears
 *	it when there are none. Channels already open keep the key they were
 *	opened with.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveKeyObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, ARCHIVE_KEY_USAGE);
	return TCL_ERROR;
    }
    if (!Rc4KeyIsBytes(objv[1])) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(RC4_WIDE_KEY_MSG, -1));
	return TCL_ERROR;
    }
    int length;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &length);
    FsLock lock;
    archiveKeyBytes.assign((const char *) bytes, (std::size_t) length);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFsPkgInit --
 *
 *	Initialises the archive filesystem package in an interpreter:
 *	registration (once), archive_key everywhere, archive_mount and
 *	archive_unmount in interpreters that are not safe, and the array of
 *	the format's sizes in the current variable scope.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Creates commands and variables.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveFsPkgInit(Tcl_Interp *interp)
{
    ArchiveFsInit(interp);
    Tcl_CreateObjCommand(interp, CMD_ARCHIVE_KEY, ArchiveKeyObjCmd,
	    nullptr, nullptr);
    if (!Tcl_IsSafe(interp)) {
	Tcl_CreateObjCommand(interp, CMD_ARCHIVE_MOUNT, ArchiveMountObjCmd,
		nullptr, nullptr);
	Tcl_CreateObjCommand(interp, CMD_ARCHIVE_UNMOUNT, ArchiveUnmountObjCmd,
		nullptr, nullptr);
    }
    static constexpr struct {
	const char *element;
	int value;
    } layout[] = {
	{ARCHIVE_LAYOUT_NAME_SIZE, (int) ARCHIVE_NAME_SIZE},
	{ARCHIVE_LAYOUT_RECORD_SIZE, (int) ARCHIVE_RECORD_SIZE},
	{ARCHIVE_LAYOUT_TRAILER_SIZE, (int) ARCHIVE_TRAILER_SIZE},
    };
    Tcl_Obj *arrayName = Tcl_NewStringObj(ARCHIVE_LAYOUT_ARRAY, -1);
    Tcl_IncrRefCount(arrayName);
    for (const auto &item : layout) {
	Tcl_Obj *element = Tcl_NewStringObj(item.element, -1);
	Tcl_IncrRefCount(element);
	Tcl_ObjSetVar2(interp, arrayName, element, Tcl_NewIntObj(item.value), 0);
	Tcl_DecrRefCount(element);
    }
    Tcl_DecrRefCount(arrayName);
    return TCL_OK;
}

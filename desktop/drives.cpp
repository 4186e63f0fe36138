/*
 * drives.cpp --
 *
 *	The drive command, win_drive: which drives exist, what kind each
 *	is, how large it is and how much of it is free. What a drive is
 *	comes from the platform (drive roots on Windows, mount points on
 *	Linux); platform failures are answers (0, no_root_dir), not errors.
 */

#include "desktop/desktop.h"

#include <string>

#include "constants.h"
#include "platform/platform.h"

/*
 * Subcommands, in this order.
 */
static const char *const driveSubcommands[] = {
    "list", "type", "size", "freespace", nullptr
};
enum DriveSubcommand { DRIVE_LIST, DRIVE_TYPE, DRIVE_SIZE, DRIVE_FREESPACE };

/*
 * The word of each drive kind, indexed by the platform's value.
 */
static constexpr const char *driveTypeWords[] = {
    "unknown", "no_root_dir", "removable", "fixed", "remote", "cdrom",
    "ramdisk"
};
static_assert(sizeof(driveTypeWords) / sizeof(driveTypeWords[0])
	== PLATFORM_DRIVE_RAMDISK + 1);

/*
 *----------------------------------------------------------------------
 *
 * DriveRootName --
 *
 *	The root name of a drive word, as the system's text: the word with
 *	the platform's separator appended when it does not end with one
 *	(an empty word becomes the separator alone).
 *
 * Results:
 *	TCL_OK with *root set; TCL_ERROR with the refusal of a word that
 *	cannot reach the system intact.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
DriveRootName(Tcl_Interp *interp, Tcl_Obj *word, PlatformText *root)
{
    if (DesktopSystemText(interp, word, TEXT_WHAT_DRIVE, root) != TCL_OK) {
	return TCL_ERROR;
    }
    if (root->empty() || root->back() != PLATFORM_DRIVE_SEPARATOR) {
	root->push_back(PLATFORM_DRIVE_SEPARATOR);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * DriveList --
 *
 *	The root names of all drives, in the platform's order: every name
 *	of the platform's list up to its first empty one, as Tcl text.
 *
 * Results:
 *	A new list value.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
DriveList(void)
{
    PlatformText strings = PlatformDriveStrings();
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    std::size_t pos = 0;
    while (pos < strings.size() && strings[pos] != 0) {
	std::size_t end = strings.find(PlatformChar(0), pos);
	if (end == PlatformText::npos) {
	    end = strings.size();
	}
	Tcl_DString root;
	DesktopTextToUtf(strings.substr(pos, end - pos), &root);
	Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(
		Tcl_DStringValue(&root), Tcl_DStringLength(&root)));
	Tcl_DStringFree(&root);
	pos = end + 1;
    }
    return list;
}

/*
 *----------------------------------------------------------------------
 *
 * DriveObjCmd --
 *
 *	win_drive list
 *	win_drive type drive
 *	win_drive size drive
 *	win_drive freespace ?-caller? drive
 *
 *	Lists the drives' root names, names a drive's kind, or gives its
 *	total bytes, its free bytes or (with -caller) the free bytes
 *	available to the calling user, as wide integers: 0 when the
 *	platform cannot tell. Words after `list` are ignored.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the usage, Tcl's bad-subcommand message
 *	or the refusal of a drive word.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
DriveObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int index;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, DESKTOP_SUBCOMMAND_USAGE);
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], driveSubcommands,
	    OPTION_KIND_WORD, 0, &index) != TCL_OK) {
	return TCL_ERROR;
    }

    switch ((DriveSubcommand) index) {
    case DRIVE_LIST:
	Tcl_SetObjResult(interp, DriveList());
	return TCL_OK;

    case DRIVE_TYPE: {
	if (objc < 3) {
	    Tcl_WrongNumArgs(interp, 1, objv, DRIVE_TYPE_USAGE);
	    return TCL_ERROR;
	}
	PlatformText root;
	if (DriveRootName(interp, objv[2], &root) != TCL_OK) {
	    return TCL_ERROR;
	}
	int type = PlatformDriveType(root);
	if (type < 0 || type > PLATFORM_DRIVE_RAMDISK) {
	    type = PLATFORM_DRIVE_UNKNOWN;
	}
	Tcl_SetObjResult(interp, Tcl_NewStringObj(driveTypeWords[type], -1));
	return TCL_OK;
    }

    case DRIVE_SIZE:
    case DRIVE_FREESPACE:
	break;
    }

    /*
     * size drive; freespace ?-caller? drive.
     */
    Tcl_Obj *drive;
    bool caller = false;
    if (index == DRIVE_SIZE) {
	if (objc < 3) {
	    Tcl_WrongNumArgs(interp, 1, objv, DRIVE_SIZE_USAGE);
	    return TCL_ERROR;
	}
	drive = objv[2];
    } else {
	if ((objc != 3 && objc != 4) || (objc == 4
		&& !Tcl_StringMatch(Tcl_GetString(objv[2]),
			DRIVE_CALLER_PATTERN))) {
	    Tcl_WrongNumArgs(interp, 1, objv, DRIVE_FREESPACE_USAGE);
	    return TCL_ERROR;
	}
	caller = (objc == 4);
	drive = objv[objc - 1];
    }

    PlatformText root;
    if (DriveRootName(interp, drive, &root) != TCL_OK) {
	return TCL_ERROR;
    }
    unsigned long long callerFree = 0, total = 0, totalFree = 0;
    unsigned long long answer = 0;
    if (PlatformDiskSpace(root, &callerFree, &total, &totalFree)) {
	answer = (index == DRIVE_SIZE) ? total
		: caller ? callerFree : totalFree;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt) answer));
    return TCL_OK;
}

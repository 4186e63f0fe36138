/*
 * shell.cpp --
 *
 *	Three small commands over the desktop shell: win_guid (a fresh
 *	random GUID as text), win_recycle (files and directories to the
 *	recycle bin, one path at a time) and win_shell_execute (a file
 *	opened through the shell with a verb, parameters, a working
 *	directory and a show mode, optionally waiting for the program it
 *	started).
 */

#include "desktop/desktop.h"

#include <string>

#include "constants.h"
#include "platform/platform.h"

/*
 * Options of win_recycle, in this order, and the shell's file-operation
 * flag each adds (FOF_NOCONFIRMATION, FOF_NOERRORUI, FOF_SILENT,
 * FOF_SIMPLEPROGRESS).
 */
static const char *const recycleOptions[] = {
    "-noconfirmation", "-noerrorui", "-silent", "-simpleprogress", nullptr
};
static constexpr unsigned recycleOptionFlags[] = {0x10, 0x400, 0x4, 0x100};

/*
 *----------------------------------------------------------------------
 *
 * GuidObjCmd --
 *
 *	win_guid ?word ...?
 *
 *	A freshly generated GUID: its 36-character text form between the
 *	two delimiters. Words are ignored.
 *
 * Results:
 *	TCL_OK with the GUID text, or TCL_ERROR with the failure message
 *	and the platform's reason.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
GuidObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    std::string text, reason;
    if (!PlatformNewGuid(&text, &reason)) {
	std::string message = GUID_FAILED_MSG;
	if (!reason.empty()) {
	    message += ": " + reason;
	}
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), -1));
	return TCL_ERROR;
    }
    text.insert(text.begin(), GUID_OPEN_DELIMITER);
    text.push_back(GUID_CLOSE_DELIMITER);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), (int) text.size()));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * RecycleObjCmd --
 *
 *	win_recycle ?option ...? path ?path ...?
 *
 *	Moves each path, normalized, to the recycle bin, each in an
 *	operation of its own. Options are the words from the first that
 *	begin with a dash; the first word that does not starts the paths,
 *	and every word from there on is a path. A path Tcl cannot
 *	normalize is skipped. A path that does not go to the bin (a
 *	normalized path too long for the shell's buffer among them) does
 *	not stop the others; each one is named in the error.
 *
 * Results:
 *	TCL_OK with an empty result; TCL_ERROR with Tcl's message for a
 *	bad option, the usage when no path is given, or one line for each
 *	path that did not go to the bin.
 *
 * Side effects:
 *	Files and directories move to the recycle bin.
 *
 *----------------------------------------------------------------------
 */

int
RecycleObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    unsigned flags = 0;
    int i = 1;

    for (; i < objc && Tcl_GetString(objv[i])[0] == '-'; i++) {
	int index;
	if (Tcl_GetIndexFromObj(interp, objv[i], recycleOptions,
		OPTION_KIND_WORD, 0, &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	flags |= recycleOptionFlags[index];
    }
    if (i >= objc) {
	Tcl_WrongNumArgs(interp, 1, objv, RECYCLE_USAGE);
	return TCL_ERROR;
    }

    std::string failures;
    for (; i < objc; i++) {
	Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(interp, objv[i]);
	if (normalized == nullptr) {
	    Tcl_ResetResult(interp);
	    continue;
	}
	const char *path = Tcl_GetString(normalized);
	std::string reason;
	if (!PlatformRecycle(path, flags, &reason)) {
	    if (!failures.empty()) {
		failures.push_back('\n');
	    }
	    failures.append(RECYCLE_FAILED_HEAD).append(path)
		    .append(RECYCLE_FAILED_TAIL).append(reason);
	}
    }
    if (!failures.empty()) {
	Tcl_SetObjResult(interp,
		Tcl_NewStringObj(failures.data(), (int) failures.size()));
	return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

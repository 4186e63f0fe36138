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
 *	and every word from there on is a path. A path that does not go to
 *	the bin (one Tcl cannot normalize, one whose text cannot reach the
 *	system intact, a normalized path too long for the shell's buffer)
 *	does not stop the others; each one is named in the error.
 *
 * Results:
 *	TCL_OK with an empty result; TCL_ERROR with Tcl's message for a
 *	bad option, the usage when no path is given, or one line for each
 *	path that did not go to the bin (the word as given when Tcl could
 *	not normalize it, else the normalized path).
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
	int length;
	const char *path = Tcl_GetStringFromObj(
		normalized != nullptr ? normalized : objv[i], &length);
	std::string reason;
	PlatformText text;
	if (normalized == nullptr) {
	    reason = Tcl_GetStringResult(interp);
	    Tcl_ResetResult(interp);
	} else if (DesktopToSystemText(path, length, TEXT_WHAT_PATH, &text,
		&reason) && PlatformRecycle(text, flags, &reason)) {
	    continue;
	}
	if (!failures.empty()) {
	    failures.push_back('\n');
	}
	failures.append(RECYCLE_FAILED_HEAD).append(path, (std::size_t) length)
		.append(RECYCLE_FAILED_TAIL).append(reason);
    }
    if (!failures.empty()) {
	Tcl_SetObjResult(interp,
		Tcl_NewStringObj(failures.data(), (int) failures.size()));
	return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * Options of win_shell_execute, in this order; the show state each
 * show-mode word stands for here (SW_HIDE, SW_SHOWMAXIMIZED, SW_MINIMIZE,
 * SW_SHOWNORMAL).
 */
static const char *const shellExecOptions[] = {
    "-wait", "-show", DIRECTORY_OPTION_WORD, nullptr
};
enum ShellExecOption { SHELL_EXEC_WAIT, SHELL_EXEC_SHOW, SHELL_EXEC_DIRECTORY };
static constexpr int shellExecShowStates[] = {0, 3, 6, 1};
static constexpr int SHELL_EXEC_DEFAULT_SHOW = 1;

/*
 * Verbs, matched exactly: "default" (the file type's default action, no
 * verb handed to the shell), then verbs the shell knows.
 */
static const char *const shellExecVerbs[] = {
    "default", "open", "edit", "explore", "find", "print", nullptr
};

/*
 *----------------------------------------------------------------------
 *
 * ShellExecObjCmd --
 *
 *	win_shell_execute ?-wait? ?-show mode? ?-directory directory?
 *		verb file ?parameters?
 *
 *	Opens the file through the shell with the verb (no verb for
 *	"default"), the parameters and working directory when given, and
 *	the show state; with -wait, returns only when the program the
 *	shell started has ended (there is none when the shell handed the
 *	file to a program that was running already). COM is initialised
 *	for the shell call only, after the words have been checked.
 *
 *	The file, the parameters and the directory go to the shell as the
 *	system's text (on Linux the parameters as their words).
 *
 * Results:
 *	TCL_OK with an empty result; TCL_ERROR with the usage, Tcl's
 *	message for a bad option, show mode or verb, the refusal of a word
 *	that cannot reach the system intact, or the failure message naming
 *	the file and the system's reason.
 *
 * Side effects:
 *	Starts a program; blocks the interpreter's thread while waiting.
 *
 *----------------------------------------------------------------------
 */

int
ShellExecObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    bool wait = false;
    int show = SHELL_EXEC_DEFAULT_SHOW;
    Tcl_Obj *directoryObj = nullptr;
    int i = 1;

    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 1, objv, SHELL_EXECUTE_USAGE);
	return TCL_ERROR;
    }
    for (; i < objc && Tcl_GetString(objv[i])[0] == '-'; i++) {
	int index;
	if (Tcl_GetIndexFromObj(interp, objv[i], shellExecOptions,
		OPTION_KIND_WORD, 0, &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (index == SHELL_EXEC_WAIT) {
	    wait = true;
	    continue;
	}
	if (i + 1 >= objc) {
	    Tcl_WrongNumArgs(interp, 1, objv, SHELL_EXECUTE_USAGE);
	    return TCL_ERROR;
	}
	i++;
	if (index == SHELL_EXEC_SHOW) {
	    int mode;
	    if (Tcl_GetIndexFromObj(interp, objv[i], ShowModeWords,
		    SHOW_MODE_KIND_WORD, 0, &mode) != TCL_OK) {
		return TCL_ERROR;
	    }
	    show = shellExecShowStates[mode];
	} else {
	    directoryObj = objv[i];
	}
    }
    if (objc - i != 2 && objc - i != 3) {
	Tcl_WrongNumArgs(interp, 1, objv, SHELL_EXECUTE_USAGE);
	return TCL_ERROR;
    }

    int verbIndex;
    if (Tcl_GetIndexFromObj(interp, objv[i], shellExecVerbs,
	    SHELL_VERB_KIND_WORD, TCL_EXACT, &verbIndex) != TCL_OK) {
	return TCL_ERROR;
    }
    const char *verb = verbIndex == 0 ? nullptr : shellExecVerbs[verbIndex];
    PlatformText file, directory;
    PlatformCommand parameters;
    bool hasParameters = (objc - i == 3);
    if (DesktopSystemText(interp, objv[i + 1], TEXT_WHAT_FILE, &file)
	    != TCL_OK || (hasParameters && DesktopSystemCommand(interp,
		objv[i + 2], TEXT_WHAT_PARAMETERS, &parameters) != TCL_OK)
	    || (directoryObj != nullptr && DesktopSystemText(interp,
		directoryObj, TEXT_WHAT_DIRECTORY, &directory) != TCL_OK)) {
	return TCL_ERROR;
    }

    std::string reason;
    bool ok;
    {
	PlatformComScope com;
	ok = PlatformShellExecute(verb, file,
		hasParameters ? &parameters : nullptr,
		directoryObj != nullptr ? &directory : nullptr, show, wait,
		&reason);
    }
    if (!ok) {
	Tcl_AppendResult(interp, SHELL_EXECUTE_FAILED_HEAD,
		Tcl_GetString(objv[i + 1]), SHELL_EXECUTE_FAILED_TAIL,
		reason.c_str(), (char *) nullptr);
	return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

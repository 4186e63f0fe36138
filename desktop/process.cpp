/*
 * process.cpp --
 *
 *	The process command, system: runs its words, joined into one
 *	command line, as a process, waits until it ends and returns its
 *	exit code. Created with TclX's conventions (a twin name; an
 *	existing `system` is kept).
 */

#include "desktop/desktop.h"

#include "constants.h"
#include "desktop/tclx.h"

static Tcl_ObjCmdProc SystemObjCmd;

/*
 *----------------------------------------------------------------------
 *
 * SystemObjCmd --
 *
 *	system word ?word ...?
 *
 *	Joins the words as Tcl's concat does and runs the text as a
 *	process. A process that runs and fails is no error.
 *
 * Results:
 *	TCL_OK with the exit code as an integer; TCL_ERROR with TclX's
 *	usage message, or a message when the process cannot be started.
 *
 * Side effects:
 *	Whatever the process does; blocks the interpreter's thread (and
 *	its event loop) until it ends.
 *
 *----------------------------------------------------------------------
 */

static int
SystemObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2) {
	return TclX_WrongArgs(interp, objv[0], SYSTEM_USAGE);
    }
    Tcl_Obj *command = Tcl_ConcatObj(objc - 1, objv + 1);
    Tcl_IncrRefCount(command);
    int code = 0;
    int result = TclXOSsystem(interp, Tcl_GetString(command), &code);
    Tcl_DecrRefCount(command);
    if (result != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(code));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * SystemCmdInit --
 *
 *	Creates `system` (unless a command of that name exists in the
 *	global or the current namespace) and its TclX twin.
 *
 * Results:
 *	What TclX_CreateObjCommand returns (TCL_OK).
 *
 * Side effects:
 *	Creates commands.
 *
 *----------------------------------------------------------------------
 */

int
SystemCmdInit(Tcl_Interp *interp)
{
    return TclX_CreateObjCommand(interp, CMD_SYSTEM, SystemObjCmd, nullptr,
	    nullptr, 0);
}

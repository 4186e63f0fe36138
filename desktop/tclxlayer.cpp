/*
 * tclxlayer.cpp --
 *
 *	Our own small TclX layer: command creation with TclX's twin names,
 *	TclX's wrong-number-of-arguments message, and its process-running
 *	routine, which here starts the command line without any shell.
 */

#include "desktop/tclx.h"

#include <cstring>
#include <string>

#include "constants.h"
#include "desktop/desktop.h"
#include "platform/platform.h"

/*
 *----------------------------------------------------------------------
 *
 * TclX_CreateObjCommand --
 *
 *	Creates a command the way TclX does: the plain name only when no
 *	command of that name exists in the global namespace or in the
 *	current one (an existing command stays), and the prefixed twin
 *	always, unless the name begins with "tclx" already. flags is 0.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Creates one or two commands (an unqualified name in the global
 *	namespace, as Tcl_CreateObjCommand does).
 *
 *----------------------------------------------------------------------
 */

int
TclX_CreateObjCommand(Tcl_Interp *interp, const char *cmdName,
	Tcl_ObjCmdProc *proc, ClientData clientData,
	Tcl_CmdDeleteProc *deleteProc, int)
{
    bool exists = Tcl_FindCommand(interp, cmdName,
	    Tcl_GetGlobalNamespace(interp), TCL_NAMESPACE_ONLY) != nullptr
	    || Tcl_FindCommand(interp, cmdName,
		    Tcl_GetCurrentNamespace(interp), TCL_NAMESPACE_ONLY)
		    != nullptr;
    if (!exists) {
	Tcl_CreateObjCommand(interp, cmdName, proc, clientData, deleteProc);
    }
    if (std::strncmp(cmdName, "tclx", 4) != 0) {
	std::string twin = std::string(TCLX_COMMAND_PREFIX) + cmdName;
	Tcl_CreateObjCommand(interp, twin.c_str(), proc, clientData,
		deleteProc);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * TclX_WrongArgs --
 *
 *	Sets TclX's wrong-number-of-arguments message: the fixed head, the
 *	command's name as it was called and, when there is one, a space and
 *	the usage.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Replaces the interpreter result.
 *
 *----------------------------------------------------------------------
 */

int
TclX_WrongArgs(Tcl_Interp *interp, Tcl_Obj *commandNameObj, const char *usage)
{
    Tcl_Obj *message = Tcl_NewStringObj(TCLX_WRONG_ARGS_HEAD, -1);
    Tcl_AppendObjToObj(message, commandNameObj);
    if (usage != nullptr && usage[0] != '\0') {
	Tcl_AppendToObj(message, " ", 1);
	Tcl_AppendToObj(message, usage, -1);
    }
    Tcl_SetObjResult(interp, message);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * TclXOSsystem --
 *
 *	Runs the command line as a process without a shell and waits,
 *	with no time limit, until it ends. The line goes to the system as
 *	its text (on Linux as its words, each in the system encoding).
 *
 * Results:
 *	TCL_OK with *exitCode set; TCL_ERROR with a message naming the
 *	command line and the reason when the process cannot be started or
 *	the line cannot reach the system intact.
 *
 * Side effects:
 *	Whatever the process does; blocks the calling thread meanwhile.
 *
 *----------------------------------------------------------------------
 */

int
TclXOSsystem(Tcl_Interp *interp, const char *command, int *exitCode)
{
    std::string reason;
    PlatformCommand line;
    if (!DesktopToSystemCommand(command, (int) std::strlen(command),
	    TEXT_WHAT_COMMAND_LINE, &line, &reason)
	    || !PlatformRunProcess(line, exitCode, &reason)) {
	std::string message = std::string(PROCESS_START_FAILED_HEAD) + command
		+ PROCESS_START_FAILED_TAIL + reason;
	Tcl_SetObjResult(interp,
		Tcl_NewStringObj(message.data(), (int) message.size()));
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * tclx.h --
 *
 *	The three routines of TclX that the process command rests on,
 *	written here with TclX's behaviour (Debian's TclX declares the
 *	command-creating one only in a header of its own sources).
 */

#ifndef CAPSULE_DESKTOP_TCLX_H
#define CAPSULE_DESKTOP_TCLX_H

#include <tcl.h>

/*
 * Creates cmdName unless a command of that name exists in the global or
 * the current namespace, and always the twin named TCLX_COMMAND_PREFIX
 * followed by cmdName (unless cmdName begins with "tclx"). The only
 * flags value is 0. Returns TCL_OK.
 */
int	TclX_CreateObjCommand(Tcl_Interp *interp, const char *cmdName,
	    Tcl_ObjCmdProc *proc, ClientData clientData,
	    Tcl_CmdDeleteProc *deleteProc, int flags);

/* Sets "wrong # args: NAME USAGE" as the result; returns TCL_ERROR. */
int	TclX_WrongArgs(Tcl_Interp *interp, Tcl_Obj *commandNameObj,
	    const char *usage);

/*
 * Runs a command line as a process (no shell) and waits for it; stores
 * its exit code. Returns TCL_OK, or TCL_ERROR with a message naming the
 * command line and the system's reason when it cannot be started.
 */
int	TclXOSsystem(Tcl_Interp *interp, const char *command, int *exitCode);

#endif /* CAPSULE_DESKTOP_TCLX_H */

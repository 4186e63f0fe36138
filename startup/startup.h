/*
 * startup.h --
 *
 *	The start-up's procedures that its components call across files:
 *	the entry point's steps, the application init procedure, the
 *	command-set registration, the panic procedure, the themed-widget
 *	init procedure and the init procedures of the three companion
 *	packages linked into the runtime.
 */

#ifndef CAPSULE_STARTUP_STARTUP_H
#define CAPSULE_STARTUP_STARTUP_H

#include <tcl.h>

/*
 * The entry point's steps, from the panic procedure to Tk's main program;
 * the platform's entry point calls it. Returns 1 if Tk's main program
 * returns.
 */
int	AppMain(void);

/* Tk_MainEx's application init procedure; ends the process when fatal. */
int	AppInit(Tcl_Interp *interp);

/*
 * Registers the command set in the interpreter and records itself as the
 * static package APP_STATIC_NAME. TCL_ERROR exactly when the archive
 * filesystem's init procedure fails.
 */
int	AppCommandsInit(Tcl_Interp *interp);

/*
 * Puts the encoding directory of the script library libraryDir on Tcl's
 * encoding search path (first, or alone when keepOthers is false) and
 * selects the system encoding again from the environment.
 */
void	AppSelectSystemEncoding(Tcl_Obj *libraryDir, bool keepOthers);

/*
 * Makes script (a constant text) the first thing every later Tcl_Init of
 * the process evaluates, before what app_library_path adds.
 */
void	AppSetPreInitScript(const char *script);

/* The process's panic procedure: reports the message and exits with 1. */
[[noreturn]] void AppPanicProc(const char *format, ...);

/*
 * The themed widgets: Tk 8.6 has them built in and registers the package
 * tile for them. Fails where Tk is not initialised.
 */
int	Tile_Init(Tcl_Interp *interp);

/* Companion packages: each provides a package of its own. */
int	TclCompanionPkgInit(Tcl_Interp *interp);
int	TkCompanionPkgInit(Tcl_Interp *interp);
int	AuxiliaryPkgInit(Tcl_Interp *interp);

#endif /* CAPSULE_STARTUP_STARTUP_H */

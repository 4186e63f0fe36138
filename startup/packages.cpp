/*
 * packages.cpp --
 *
 *	The small packages linked into the runtime besides Tcl, Tk and
 *	[incr Tcl]: the themed-widget init procedure, and the three
 *	companion packages initialised with Tcl, with Tk and on demand.
 */

#include "startup/startup.h"

#include "constants.h"

/*
 *----------------------------------------------------------------------
 *
 * Tile_Init --
 *
 *	Initialises the themed widgets. Tk 8.6 carries them and registers
 *	the package "tile" for scripts written for the separate extension;
 *	requiring that package is what is left of its initialisation. Like
 *	the extension, it fails in an interpreter without Tk. Tk's presence
 *	is asked of Tcl's package table, never of Tk itself, so that the
 *	check is safe in a process where Tk was never initialised.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message.
 *
 * Side effects:
 *	The package tile is provided in the interpreter.
 *
 *----------------------------------------------------------------------
 */

int
Tile_Init(Tcl_Interp *interp)
{
    if (Tcl_PkgPresent(interp, "Tk", nullptr, 0) == nullptr) {
	return TCL_ERROR;
    }
    if (Tcl_PkgRequire(interp, TILE_PACKAGE_NAME, TILE_PACKAGE_VERSION, 0)
	    == nullptr) {
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * TclCompanionPkgInit, TkCompanionPkgInit, AuxiliaryPkgInit --
 *
 *	Init procedures of the companion packages. Each provides its
 *	package, so scripts can see (package present) that it ran.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message if the package was already
 *	provided with another version.
 *
 * Side effects:
 *	Provides the package in the interpreter.
 *
 *----------------------------------------------------------------------
 */

int
TclCompanionPkgInit(Tcl_Interp *interp)
{
    return Tcl_PkgProvide(interp, TCL_COMPANION_PACKAGE_NAME,
	    COMPANION_PACKAGE_VERSION);
}

int
TkCompanionPkgInit(Tcl_Interp *interp)
{
    return Tcl_PkgProvide(interp, TK_COMPANION_PACKAGE_NAME,
	    COMPANION_PACKAGE_VERSION);
}

int
AuxiliaryPkgInit(Tcl_Interp *interp)
{
    return Tcl_PkgProvide(interp, AUXILIARY_PACKAGE_NAME,
	    COMPANION_PACKAGE_VERSION);
}

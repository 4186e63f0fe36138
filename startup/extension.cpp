/*
 * extension.cpp --
 *
 *	The loadable Tcl extension: the command set as a package that
 *	Debian's tclsh8.6 can `load`. The script tests and the wrap step run
 *	in it, so every subsystem can be used before the runtime exists.
 */

#include <tcl.h>

#include "archivefs/archivefs.h"
#include "constants.h"
#include "startup/extension.h"

/*
 *----------------------------------------------------------------------
 *
 * Capsule_Init --
 *
 *	Runs the package init procedures of the command set in the
 *	interpreter, in the order the runtime runs them.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the failing init procedure's message.
 *
 * Side effects:
 *	Registers filesystems, creates commands and provides packages.
 *
 *----------------------------------------------------------------------
 */

extern "C" int
Capsule_Init(Tcl_Interp *interp)
{
    for (Tcl_PackageInitProc *init : capsuleExtensionInits) {
	if (init != nullptr && init(interp) == TCL_ERROR) {
	    return TCL_ERROR;
	}
    }
    return Tcl_PkgProvide(interp, EXTENSION_PACKAGE_NAME,
	    EXTENSION_PACKAGE_VERSION);
}

/*
 *----------------------------------------------------------------------
 *
 * Capsule_SafeInit --
 *
 *	What a safe interpreter may have of the command set: the archive
 *	filesystem's package init, which creates only archive_key there.
 *	The runtime records its command set with no safe init procedure at
 *	all; the rest of it (library path, loaders, archive tools that open
 *	and rewrite files) must not reach a safe interpreter through the
 *	extension either.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the init procedure's message.
 *
 * Side effects:
 *	Creates archive_key and provides the archive filesystem's package.
 *
 *----------------------------------------------------------------------
 */

extern "C" int
Capsule_SafeInit(Tcl_Interp *interp)
{
    if (ArchiveFsPkgInit(interp) == TCL_ERROR) {
	return TCL_ERROR;
    }
    return Tcl_PkgProvide(interp, EXTENSION_PACKAGE_NAME,
	    EXTENSION_PACKAGE_VERSION);
}

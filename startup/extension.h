/*
 * extension.h --
 *
 *	The package init procedures the loadable extension runs, in order.
 */

#ifndef CAPSULE_STARTUP_EXTENSION_H
#define CAPSULE_STARTUP_EXTENSION_H

#include <tcl.h>

#include "startup/startup.h"
#include "tools/tools.h"

/*
 * The command set as the runtime registers it, plus the archive tools
 * package, which the runtime loads only on demand (app_load_tools): the
 * script tests and the wrap step use the tools directly.
 */
inline Tcl_PackageInitProc *const capsuleExtensionInits[] = {
    AppCommandsInit,
    ArchiveToolsPkgInit,	/* also creates md5 and sha1 */
};

#endif /* CAPSULE_STARTUP_EXTENSION_H */

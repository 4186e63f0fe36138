/*
 * extension.h --
 *
 *	The package init procedures the loadable extension runs, in order.
 *	Each subsystem adds its init procedure here as it lands; once the
 *	command registration exists, it replaces this list.
 */

#ifndef CAPSULE_STARTUP_EXTENSION_H
#define CAPSULE_STARTUP_EXTENSION_H

#include <tcl.h>

inline Tcl_PackageInitProc *const capsuleExtensionInits[] = {
    nullptr,
};

#endif /* CAPSULE_STARTUP_EXTENSION_H */

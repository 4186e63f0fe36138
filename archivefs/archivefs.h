/*
 * archivefs.h --
 *
 *	What other components call of the archive filesystem: its package
 *	init procedure and the mount and unmount of archives.
 */

#ifndef CAPSULE_ARCHIVEFS_ARCHIVEFS_H
#define CAPSULE_ARCHIVEFS_ARCHIVEFS_H

#include <tcl.h>

#include "constants.h"

/* Registers the filesystem once, provides the package, creates commands. */
int	ArchiveFsInit(Tcl_Interp *interp);
int	ArchiveFsPkgInit(Tcl_Interp *interp);

/*
 * Mounts the archive file at the mount point: TCL_OK (result: the mount
 * point as given), TCL_ERROR (result: message) or MOUNT_PAUSED.
 */
int	ArchiveMount(Tcl_Interp *interp, const char *archive,
	    const char *mountPoint);
/* Unmounts every mount at the named mount point. interp may be NULL. */
int	ArchiveUnmount(Tcl_Interp *interp, const char *name);

/* The ZIP filesystem's package init: registration once, its commands. */
int	ZipFsPkgInit(Tcl_Interp *interp);

#endif /* CAPSULE_ARCHIVEFS_ARCHIVEFS_H */

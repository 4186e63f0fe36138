/*
 * channel.h --
 *
 *	The read-only channel over one member of a mounted archive: what the
 *	filesystem table calls to open a member.
 */

#ifndef CAPSULE_ARCHIVEFS_CHANNEL_H
#define CAPSULE_ARCHIVEFS_CHANNEL_H

#include <tcl.h>

/* The openFileChannelProc of the archive filesystem. */
Tcl_Channel	ArchiveOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr,
		    int mode, int permissions);

#endif /* CAPSULE_ARCHIVEFS_CHANNEL_H */

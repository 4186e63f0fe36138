/*
 * fuzz_util.h --
 *
 *	Helpers the archive fuzz targets share: a failed check, a scratch
 *	file for the input, and a mount driven to its end.
 */

#ifndef CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H
#define CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archivefs/archivefs.h"
#include "archivefs/mount.h"
#include "constants.h"

/* Aborts, so that libFuzzer keeps the input, when a check fails. */
inline void
FuzzCheck(bool ok, const char *what)
{
    if (!ok) {
	std::fprintf(stderr, "fuzz check failed: %s\n", what);
	std::abort();
    }
}

/* This process's scratch file: $TMPDIR (else /tmp)/capsule-stem-pid.bin */
inline std::string
FuzzScratchPath(Tcl_Interp *interp, const char *stem)
{
    std::string script = std::string("file join [expr {[info exists"
	    " env(TMPDIR)] ? $env(TMPDIR) : {/tmp}}] capsule-") + stem
	    + "-[pid].bin";
    FuzzCheck(Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL)
	    == TCL_OK, "scratch file name");
    std::string path = Tcl_GetStringResult(interp);
    Tcl_ResetResult(interp);
    return path;
}

/*
 * Mounts archive at mountPoint, resuming a paused mount until it completes
 * or fails (64 steps at the most). A mount or resume that fails leaves
 * the tables as they were: a paused mount whose rest is malformed stays
 * paused, with the entries it has (the check aborts otherwise). Returns
 * the last ArchiveMount result and sets *mounted to whether a mount of
 * archive at mountPoint is now in the tables (complete, paused, or paused
 * with its resume refused); leaves the interpreter result empty.
 */
inline int
FuzzMountFully(Tcl_Interp *interp, const char *archive,
	const char *mountPoint, bool *mounted)
{
    int code = MOUNT_PAUSED;
    *mounted = false;
    for (int i = 0; i < 64 && code == MOUNT_PAUSED; i++) {
	int entries = archiveFileTable.numEntries;
	int mounts = archiveMountTable.numEntries;
	code = ArchiveMount(interp, archive, mountPoint);
	if (code == TCL_ERROR) {
	    FuzzCheck(archiveFileTable.numEntries == entries
		    && archiveMountTable.numEntries == mounts,
		    "a failed mount or resume changed the tables");
	} else {
	    *mounted = true;
	}
    }
    Tcl_ResetResult(interp);
    return code;
}

#endif /* CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H */

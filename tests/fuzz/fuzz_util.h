/*
 * fuzz_util.h --
 *
 *	Helpers the fuzz targets share: a failed check, a scratch file for
 *	the input, data compressed by zlib, and a mount driven to its end.
 */

#ifndef CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H
#define CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H

#include <tcl.h>
#include <zlib.h>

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
 * The bytes deflated by zlib at its default level, framed as windowBits
 * says (negative: raw deflate; 8 to 15: zlib; plus 16: gzip).
 */
inline std::string
FuzzDeflate(const void *data, std::size_t size, int windowBits)
{
    z_stream zs = {};
    FuzzCheck(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits,
	    8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
    std::string out(deflateBound(&zs, (uLong) size) + 64, '\0');
    zs.next_in = (Bytef *) data;
    zs.avail_in = (uInt) size;
    zs.next_out = (Bytef *) &out[0];
    zs.avail_out = (uInt) out.size();
    FuzzCheck(deflate(&zs, Z_FINISH) == Z_STREAM_END, "deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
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

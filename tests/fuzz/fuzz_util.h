/*
 * fuzz_util.h --
 *
 *	Helpers the fuzz targets share: a failed check, a scratch file for
 *	the input, data compressed by zlib, a mount driven to its end, and
 *	a filesystem's entries checked through Tcl's filesystem layer.
 */

#ifndef CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H
#define CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H

#include <tcl.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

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

/* Evaluates the words: the result, or nullptr when the command failed.
 * The words' references are dropped. */
inline Tcl_Obj *
FuzzEvalWords(Tcl_Interp *interp, std::initializer_list<Tcl_Obj *> words)
{
    std::vector<Tcl_Obj *> objv(words);
    for (Tcl_Obj *o : objv) {
	Tcl_IncrRefCount(o);
    }
    int code = Tcl_EvalObjv(interp, (int) objv.size(), objv.data(),
	    TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objv) {
	Tcl_DecrRefCount(o);
    }
    return code == TCL_OK ? Tcl_GetObjResult(interp) : nullptr;
}

/* A new word without references. */
inline Tcl_Obj *
FuzzWord(const char *text)
{
    return Tcl_NewStringObj(text, -1);
}

/* ASCII letters in lower case, as the tables' keys are. */
inline std::string
FuzzLower(std::string s)
{
    for (char &c : s) {
	if (c >= 'A' && c <= 'Z') {
	    c = (char) (c - 'A' + 'a');
	}
    }
    return s;
}

/* The last component of a path. */
inline std::string
FuzzTail(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/*
 * What a listing of the directory must name, without regard to case: its
 * children and the mount points directly in it.
 */
template <typename Entry, typename Mount>
std::set<std::string>
FuzzExpectedListing(const std::string &dirKey, Entry *dir,
	Tcl_HashTable *mounts)
{
    std::set<std::string> names;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = dir->children == nullptr ? nullptr
		: Tcl_FirstHashEntry(dir->children, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	Entry *child = (Entry *) Tcl_GetHashValue(h);
	names.insert(FuzzLower(child->name));
    }
    std::string prefix = FuzzLower(dirKey) + "/";
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(mounts, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	Mount *info = (Mount *) Tcl_GetHashValue(h);
	std::string mount = FuzzLower(Tcl_GetString(info->mountPoint));
	if (mount.size() > prefix.size() && mount.rfind(prefix, 0) == 0
		&& mount.find('/', prefix.size()) == std::string::npos) {
	    names.insert(mount.substr(prefix.size()));
	}
    }
    return names;
}

/*
 * Each entry of a filesystem's tables as Tcl's filesystem layer shows
 * it: its path stats as its kind and size and is readable, its attributes
 * can be read, and a directory lists exactly what FuzzExpectedListing
 * says, each listed path stating too. Aborts when one does not.
 */
template <typename Entry, typename Mount>
void
FuzzCheckThroughTcl(Tcl_Interp *interp, Tcl_HashTable *files,
	Tcl_HashTable *mounts)
{
    struct Seen {
	std::string key;
	bool isDirectory;
	Tcl_WideInt size;
	std::set<std::string> listing;
    };
    std::vector<Seen> entries;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(files, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	Entry *e = (Entry *) Tcl_GetHashValue(h);
	std::string key = (const char *) Tcl_GetHashKey(files, h);
	entries.push_back({key, e->isDirectory != 0, (Tcl_WideInt) e->size,
		e->isDirectory
			? FuzzExpectedListing<Entry, Mount>(key, e, mounts)
			: std::set<std::string>()});
    }
    for (const Seen &e : entries) {
	Tcl_Obj *path = FuzzWord(e.key.c_str());
	Tcl_IncrRefCount(path);
	Tcl_StatBuf buf;
	FuzzCheck(Tcl_FSStat(path, &buf) == 0, "an entry does not stat");
	FuzzCheck(S_ISDIR(buf.st_mode) == e.isDirectory,
		"an entry stats as the other kind");
	FuzzCheck(e.isDirectory || buf.st_size == e.size,
		"a member stats with another size");
	FuzzCheck(Tcl_FSAccess(path, R_OK) == 0, "an entry is not readable");
	FuzzCheck(FuzzEvalWords(interp, {FuzzWord("file"),
		FuzzWord("attributes"), path}) != nullptr,
		"file attributes failed");
	if (e.isDirectory) {
	    Tcl_Obj *list = FuzzEvalWords(interp, {FuzzWord("glob"),
		    FuzzWord("-nocomplain"), FuzzWord("-directory"), path,
		    FuzzWord("*")});
	    FuzzCheck(list != nullptr, "glob failed in a directory");
	    Tcl_IncrRefCount(list);
	    int n = 0;
	    Tcl_Obj **found;
	    Tcl_ListObjGetElements(nullptr, list, &n, &found);
	    std::set<std::string> spelled, listed;
	    for (int i = 0; i < n; i++) {
		spelled.insert(Tcl_GetString(found[i]));
		listed.insert(FuzzLower(FuzzTail(Tcl_GetString(found[i]))));
		FuzzCheck(Tcl_FSStat(found[i], &buf) == 0,
			"a listed path does not stat");
	    }
	    /* A mount point inside a directory of another mount is listed
	     * in its key's spelling as well as in the directory's. */
	    FuzzCheck((std::size_t) n == spelled.size(),
		    "a listing names a path twice");
	    FuzzCheck(listed == e.listing,
		    "a listing differs from the directory's entries");
	    Tcl_DecrRefCount(list);
	}
	Tcl_DecrRefCount(path);
	Tcl_ResetResult(interp);
    }
}

#endif /* CAPSULE_TESTS_FUZZ_FUZZ_UTIL_H */

/*
 * paths.h --
 *
 *	Path procedures shared by the archive and ZIP filesystems: string
 *	copies, canonical joining and the case-blind lookup key, plus the
 *	per-filesystem entry and glob-type helpers (templates over the entry
 *	type, which both have the fields archive, isDirectory, parent and
 *	name).
 */

#ifndef CAPSULE_ARCHIVEFS_PATHS_H
#define CAPSULE_ARCHIVEFS_PATHS_H

#include <tcl.h>

/* New Tcl_Alloc'ed copy; ASCII letters lowered when lowerCase != 0. */
char *	DupString(const char *text, int lowerCase);
/* New Tcl_Alloc'ed string: tail joined to root and folded. */
char *	CanonicalPath(const char *root, const char *tail);
/* New Tcl_Alloc'ed lookup key of a path (absolute, lower, '/', folded). */
char *	AbsolutePath(const char *path);

/* RAII owner of a Tcl_Alloc'ed string. */
struct TclString {
    char *s;
    explicit TclString(char *p) : s(p) {}
    TclString(const TclString &) = delete;
    TclString &operator=(const TclString &) = delete;
    ~TclString() { if (s) Tcl_Free(s); }
    const char *get() const { return s; }
};

/*
 * The Tcl glob type filter applied to an entry: passes when no filter is
 * given, or when the entry is of one of the types asked for (the type
 * bits are ORed, as Tcl does: directory, file, mount point), types an
 * archive cannot hold never pass, and permission requests are answered
 * for read-only files (write and execute fail, hidden means a name
 * beginning with a dot).
 */
int	MatchGlobTypeBits(int isDirectory, int hasParent, const char *name,
	    Tcl_GlobTypeData *types);

template <typename Entry>
inline int
MatchGlobType(const Entry *entry, Tcl_GlobTypeData *types)
{
    return MatchGlobTypeBits(entry->isDirectory, entry->parent != nullptr,
	    Tcl_GetString(entry->name), types);
}

/*
 * The entry Tcl keeps as the path's internal representation for the
 * given filesystem, when its mount is still valid; lent, not retained.
 */
template <typename Entry>
inline Entry *
GetEntry(Tcl_Obj *pathPtr, const Tcl_Filesystem *fsPtr)
{
    Entry *entry = (Entry *) Tcl_FSGetInternalRep(pathPtr,
	    (Tcl_Filesystem *) fsPtr);
    if (entry != nullptr && entry->archive != nullptr && entry->archive->valid) {
	return entry;
    }
    return nullptr;
}

#endif /* CAPSULE_ARCHIVEFS_PATHS_H */

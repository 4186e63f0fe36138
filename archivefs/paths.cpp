/*
 * paths.cpp --
 *
 *	Lookup keys for the archive and ZIP filesystems. Every path either
 *	filesystem serves is kept under its key: absolute, ASCII letters
 *	lowered, forward slashes, components of one and two dots folded, no
 *	trailing slash. Lookups are therefore case-blind while the entries
 *	keep the names as their archives spell them.
 */

#include "archivefs/paths.h"

#include <cstring>

#include "platform/platform.h"

static inline int
IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

static inline int
HasDrivePrefix(const char *s)
{
    return ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))
	    && s[1] == ':';
}

void
LowerAscii(char *s)
{
    for (; *s != '\0'; s++) {
	if (*s >= 'A' && *s <= 'Z') {
	    *s = (char) (*s - 'A' + 'a');
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * DupString --
 *
 *	Copies a string; when lowerCase is non-zero the copy's ASCII capital
 *	letters are lowered (bytes of multi-byte characters are untouched).
 *
 * Results:
 *	A new block from Tcl_Alloc, owned by the caller.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

char *
DupString(const char *text, int lowerCase)
{
    std::size_t len = std::strlen(text);
    char *copy = Tcl_Alloc((unsigned) len + 1);

    std::memcpy(copy, text, len + 1);
    if (lowerCase) {
	LowerAscii(copy);
    }
    return copy;
}

/*
 *----------------------------------------------------------------------
 *
 * FoldInPlace --
 *
 *	Folds a path in place in one left-to-right pass: runs of separators
 *	become one slash, components of one dot disappear, a component of
 *	two dots removes itself and the component before it (never climbing
 *	above the start). A trailing separator stays as one slash; an empty
 *	result becomes a single slash. The output never outgrows the input.
 *
 *----------------------------------------------------------------------
 */

static void
FoldInPlace(char *text)
{
    std::size_t in = 0, out = 0;

    while (text[in] != '\0') {
	char c = text[in];
	if (!IsSeparator(c)) {
	    text[out++] = c;
	    in++;
	    continue;
	}
	char n1 = text[in + 1];
	if (IsSeparator(n1)) {
	    in++;
	    continue;
	}
	if (n1 == '.' && (text[in + 2] == '\0' || IsSeparator(text[in + 2]))) {
	    in += 2;
	    continue;
	}
	if (n1 == '.' && text[in + 2] == '.'
		&& (text[in + 3] == '\0' || IsSeparator(text[in + 3]))) {
	    in += 3;
	    while (out > 0 && text[out - 1] != '/') {
		out--;
	    }
	    if (out > 0) {
		out--;		/* the slash before the removed component */
	    }
	    continue;
	}
	text[out++] = '/';
	in++;
    }
    if (out == 0) {
	text[out++] = '/';
    }
    text[out] = '\0';
}

/*
 *----------------------------------------------------------------------
 *
 * CanonicalPath --
 *
 *	Joins tail to root and folds the result. A drive prefix of the tail
 *	followed by a separator is dropped (in "a:b" the colon is part of a
 *	name); a tail that then begins with a separator is absolute and the
 *	root is not used.
 *
 * Results:
 *	A new block from Tcl_Alloc, owned by the caller.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

char *
CanonicalPath(const char *root, const char *tail)
{
    std::size_t rootLen = std::strlen(root);
    std::size_t tailLen = std::strlen(tail);
    char *text = Tcl_Alloc((unsigned) (rootLen + tailLen + 2));

    if (HasDrivePrefix(tail) && IsSeparator(tail[2])) {
	tail += 2;
	tailLen -= 2;
    }
    if (IsSeparator(tail[0])) {
	std::memcpy(text, tail, tailLen + 1);
    } else {
	std::memcpy(text, root, rootLen);
	text[rootLen] = '/';
	std::memcpy(text + rootLen + 1, tail, tailLen + 1);
    }
    FoldInPlace(text);
    return text;
}

/*
 *----------------------------------------------------------------------
 *
 * AbsolutePathInCase, AbsolutePath --
 *
 *	Make a path absolute as the lookup keys are made. A relative path
 *	is joined to Tcl's current directory (the root directory when Tcl
 *	has none). An absolute path, drive prefix included, is folded as
 *	well, so that "/app/lib/../x.tcl", which [file join [file dirname
 *	[info script]] ../x.tcl] produces, finds the member /app/x.tcl.
 *	Backslashes become slashes and one trailing slash goes. Symbolic
 *	links are not resolved.
 *
 *	AbsolutePathInCase keeps the letters' case: it is how a mount
 *	spells its archive for scripts. AbsolutePath lowers the ASCII
 *	letters too: the lookup key, which is the same for every spelling
 *	of a path, AbsolutePathInCase's included.
 *
 * Results:
 *	A new block from Tcl_Alloc, owned by the caller.
 *
 * Side effects:
 *	May ask Tcl for the current directory.
 *
 *----------------------------------------------------------------------
 */

char *
AbsolutePathInCase(const char *path)
{
    char *key;

    if (IsSeparator(path[0])) {
	key = CanonicalPath("", path);
    } else if (HasDrivePrefix(path)) {
	if (IsSeparator(path[2])) {
	    char *rest = CanonicalPath("", path + 2);
	    std::size_t restLen = std::strlen(rest);
	    key = Tcl_Alloc((unsigned) restLen + 3);
	    key[0] = path[0];
	    key[1] = ':';
	    std::memcpy(key + 2, rest, restLen + 1);
	    Tcl_Free(rest);
	} else {
	    key = DupString(path, 0);	/* drive-relative: taken as is */
	}
    } else {
	Tcl_Obj *cwd = Tcl_FSGetCwd(nullptr);
	if (cwd != nullptr) {
	    key = CanonicalPath(Tcl_GetString(cwd), path);
	    Tcl_DecrRefCount(cwd);
	} else {
	    key = CanonicalPath("/", path);
	}
    }

    for (char *p = key; *p != '\0'; p++) {
	if (*p == '\\') {
	    *p = '/';
	}
    }
    std::size_t len = std::strlen(key);
    if (len > 0 && key[len - 1] == '/') {
	key[len - 1] = '\0';
    }
    return key;
}

char *
AbsolutePath(const char *path)
{
    char *key = AbsolutePathInCase(path);

    LowerAscii(key);
    return key;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveSpelledPath --
 *
 *	The spelling under which a mount keeps the path of its archive, to
 *	open it again and to name it to scripts: a leading "~" replaced as
 *	Tcl replaces it when it opens the file, then absolute in its own
 *	case (AbsolutePathInCase), links not resolved.
 *
 * Results:
 *	A new block from Tcl_Alloc, owned by the caller.
 *
 * Side effects:
 *	May ask Tcl for the current and the home directory.
 *
 *----------------------------------------------------------------------
 */

char *
ArchiveSpelledPath(const char *path)
{
    if (path[0] == '~') {
	Tcl_DString ds;
	if (Tcl_TranslateFileName(nullptr, path, &ds) != nullptr) {
	    char *spelled = AbsolutePathInCase(Tcl_DStringValue(&ds));
	    Tcl_DStringFree(&ds);
	    return spelled;
	}
    }
    return AbsolutePathInCase(path);
}

/*
 *----------------------------------------------------------------------
 *
 * MatchGlobTypeBits --
 *
 *	Tcl's glob type filter for an entry of a read-only archive.
 *
 * Results:
 *	1 when the entry passes, 0 when it does not.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
MatchGlobTypeBits(int isDirectory, int hasParent, const char *name,
	Tcl_GlobTypeData *types)
{
    if (types == nullptr) {
	return 1;
    }
    int type = types->type & 0xFF;
    if (type != 0) {
	int match = ((type & TCL_GLOB_TYPE_DIR) && isDirectory)
		|| ((type & TCL_GLOB_TYPE_FILE) && !isDirectory)
		|| ((type & TCL_GLOB_TYPE_MOUNT) && isDirectory && !hasParent);
	if (!match) {
	    return 0;
	}
    }
    int perm = types->perm;
    if (perm & (TCL_GLOB_PERM_W | TCL_GLOB_PERM_X)) {
	return 0;
    }
    if ((perm & TCL_GLOB_PERM_HIDDEN) && name[0] != '.') {
	return 0;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * DriveLessKey --
 *
 *	Where a path without a drive is relative to the current drive
 *	(PLATFORM_DRIVE_RELATIVE_ROOT), Tcl's normalisation puts the
 *	current drive in front of it: a mount point made at /app is asked
 *	for as C:/app/x, or Z:/app/x, whichever drive is current. A mount
 *	point without a drive therefore lies on every drive, and a key with
 *	a drive is also looked up without it. Entry keys begin with their
 *	mount point's key, so an entry found under a key without a drive
 *	always belongs to a mount point without one.
 *
 * Results:
 *	The key without its drive ("/app/x" for "c:/app/x", "" for "c:"),
 *	or NULL when the key has no drive or the platform has no
 *	drive-relative root.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const char *
DriveLessKey(const char *key)
{
    if (!PLATFORM_DRIVE_RELATIVE_ROOT) {
	return nullptr;
    }
    /* Keys are lower-case. */
    bool drive = key[0] >= 'a' && key[0] <= 'z' && key[1] == ':';
    if (!drive || (key[2] != '/' && key[2] != '\0')) {
	return nullptr;
    }
    return key + 2;
}

/*
 *----------------------------------------------------------------------
 *
 * MountPointGlob --
 *
 *	The pattern for the mount points directly in a directory: the
 *	directory's key with its glob characters escaped, a slash and the
 *	pattern (nothing after the slash when there is none).
 *
 * Results:
 *	The pattern.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
MountPointGlob(const char *dirKey, const char *pattern)
{
    std::string glob;
    for (const char *p = dirKey; *p != '\0'; p++) {
	if (std::strchr("*?[]\\", *p) != nullptr) {
	    glob += '\\';
	}
	glob += *p;
    }
    glob += '/';
    if (pattern != nullptr) {
	glob += pattern;
    }
    return glob;
}

/*
 *----------------------------------------------------------------------
 *
 * JoinChildPath --
 *
 *	Joins a child's name to its directory's path the way Tcl's native
 *	listings do: a name beginning with "~" goes in as "./~name", which
 *	Tcl joins as a plain component.
 *
 * Results:
 *	A new path value with no reference held.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *
JoinChildPath(Tcl_Obj *dirPtr, const char *name)
{
    /* Byte for byte: a name need not be valid UTF-8. */
    Tcl_Obj *protectedName = Tcl_NewStringObj(name[0] != '~' ? "" : "./", -1);
    Tcl_AppendToObj(protectedName, name, -1);
    Tcl_IncrRefCount(protectedName);
    Tcl_Obj *path = Tcl_FSJoinToPath(dirPtr, 1, &protectedName);
    Tcl_IncrRefCount(path);
    Tcl_DecrRefCount(protectedName);
    Tcl_Obj *result = Tcl_DuplicateObj(path);
    Tcl_DecrRefCount(path);
    return result;
}

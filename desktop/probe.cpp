/*
 * probe.cpp --
 *
 *	The library probe: GetDllVersion, which finds the version of a
 *	library, and the command win_dll, which tells a script whether a
 *	library exports a function and what version it has. The shortcut
 *	and special-folder commands use GetDllVersion on the shell library.
 */

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "constants.h"
#include "desktop/desktop.h"
#include "platform/platform.h"

/* Receives the file-version text; only its first two numbers are used. */
static constexpr std::size_t VERSION_TEXT_SIZE = 256;
/* The library name of `win_dll version`: MAX_PATH characters with the
 * zero (UTF-16 units, as Tcl counts its characters). */
static constexpr int DLL_NAME_MAX_CHARS = 259;
/* Receives "major.minor": two 32-bit numbers, the point and the zero. */
static constexpr std::size_t DLL_RESULT_TEXT_SIZE = 32;

static std::uint32_t FormatVersion(std::uint32_t major, std::uint32_t minor,
	char *text, std::size_t textSize);

static const char *const dllSubcommands[] = {"exports", "version", nullptr};
enum DllSubcommand { DLL_EXPORTS, DLL_VERSION };

/*
 *----------------------------------------------------------------------
 *
 * NextPiece --
 *
 *	Splits text the way strtok does, without its hidden state: skips
 *	delimiters at *cursor, ends the piece there at the next delimiter.
 *
 * Results:
 *	The piece (non-empty), or nullptr when only delimiters are left.
 *
 * Side effects:
 *	Writes a zero over the delimiter after the piece; advances *cursor.
 *
 *----------------------------------------------------------------------
 */

static char *
NextPiece(char **cursor)
{
    char *p = *cursor;
    while (*p == DLL_VERSION_DELIMITER) {
	p++;
    }
    if (*p == '\0') {
	*cursor = p;
	return nullptr;
    }
    char *end = p;
    while (*end != '\0' && *end != DLL_VERSION_DELIMITER) {
	end++;
    }
    if (*end != '\0') {
	*end++ = '\0';
    }
    *cursor = end;
    return p;
}

/*
 *----------------------------------------------------------------------
 *
 * VersionFromExport --
 *
 *	Loads the library and asks its version export, if it has one, for
 *	major and minor.
 *
 * Results:
 *	True with *major and *minor set when the export answered with a
 *	non-negative result.
 *
 * Side effects:
 *	Loads and releases the library (its initialisers run).
 *
 *----------------------------------------------------------------------
 */

static bool
VersionFromExport(const PlatformText &name, std::uint32_t *major,
	std::uint32_t *minor)
{
    void *library = PlatformLoadLibrary(name);
    if (library == nullptr) {
	return false;
    }
    bool found = false;
    void *proc = PlatformLibrarySymbol(library, DLL_VERSION_EXPORT);
    if (proc != nullptr) {
	PlatformDllVersionInfo info = {};
	info.size = sizeof info;
	if (PlatformCallVersionExport(proc, &info) >= 0) {
	    *major = info.major;
	    *minor = info.minor;
	    found = true;
	}
    }
    PlatformFreeLibrary(library);
    return found;
}

/*
 *----------------------------------------------------------------------
 *
 * GetDllVersion --
 *
 *	See desktop.h. The version export is asked first; when the library
 *	does not load, has no export or the export fails, the first two
 *	numbers of the file-version text are taken.
 *
 * Results:
 *	The version number, or 0.
 *
 * Side effects:
 *	Loads and releases the library; writes text when a version is
 *	found.
 *
 *----------------------------------------------------------------------
 */

std::uint32_t
GetDllVersion(const PlatformText &name, char *text, std::size_t textSize)
{
    std::uint32_t major = 0, minor = 0;
    if (VersionFromExport(name, &major, &minor)) {
	return FormatVersion(major, minor, text, textSize);
    }
    char versionText[VERSION_TEXT_SIZE];
    if (!PlatformLibraryVersionText(name, versionText, sizeof versionText)) {
	return 0;
    }
    return DllVersionFromText(versionText, text, textSize);
}

/*
 *----------------------------------------------------------------------
 *
 * FormatVersion --
 *
 *	The version number of major and minor; "major.minor" into text
 *	when it is given.
 *
 *----------------------------------------------------------------------
 */

static std::uint32_t
FormatVersion(std::uint32_t major, std::uint32_t minor, char *text,
	std::size_t textSize)
{
    if (text != nullptr) {
	std::snprintf(text, textSize, DLL_VERSION_FORMAT,
		(unsigned long) major, (unsigned long) minor);
    }
    return (major << 16) | (minor & 0xFFFF);
}

/*
 *----------------------------------------------------------------------
 *
 * DllVersionFromText --
 *
 *	See desktop.h: the first two pieces of a file-version text split
 *	at the delimiter, each read as a decimal number.
 *
 * Results:
 *	The version number, or 0 when the text has fewer than two pieces.
 *
 * Side effects:
 *	Writes zeros into versionText; writes text as GetDllVersion does.
 *
 *----------------------------------------------------------------------
 */

std::uint32_t
DllVersionFromText(char *versionText, char *text, std::size_t textSize)
{
    char *cursor = versionText;
    char *majorPiece = NextPiece(&cursor);
    char *minorPiece = majorPiece != nullptr ? NextPiece(&cursor) : nullptr;
    if (minorPiece == nullptr) {
	return 0;
    }
    return FormatVersion(
	    (std::uint32_t) std::strtoul(majorPiece, nullptr, 10),
	    (std::uint32_t) std::strtoul(minorPiece, nullptr, 10),
	    text, textSize);
}

/*
 *----------------------------------------------------------------------
 *
 * CachedShellVersion --
 *
 *	See desktop.h. The cache is read and written without a lock: two
 *	threads that probe at once store the same number.
 *
 *----------------------------------------------------------------------
 */

std::uint32_t
CachedShellVersion(std::atomic<std::uint32_t> *cache)
{
    std::uint32_t version = cache->load(std::memory_order_relaxed);
    if (version == 0) {
	version = GetDllVersion(PlatformAsciiText(SHELL_LIBRARY_NAME),
		nullptr, 0);
	cache->store(version, std::memory_order_relaxed);
    }
    return version;
}

/*
 *----------------------------------------------------------------------
 *
 * DllObjCmd --
 *
 *	win_dll exports library function
 *	win_dll version library
 *
 *	exports: whether the library loads and exports the function.
 *	version: the library's version as "major.minor", empty when none is
 *	found; the name may be at most 259 characters. The library goes to
 *	the loader as the system's text of its name, the function as its
 *	bytes in the system encoding. Words beyond these are ignored.
 *
 * Results:
 *	TCL_OK with a boolean or the version text; TCL_ERROR for wrong word
 *	counts, an unknown subcommand, a name that is too long, or a word
 *	with a zero character or (Linux) one the system encoding lacks.
 *
 * Side effects:
 *	Loads and releases the library.
 *
 *----------------------------------------------------------------------
 */

int
DllObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, DESKTOP_SUBCOMMAND_USAGE);
	return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObj(interp, objv[1], dllSubcommands, OPTION_KIND_WORD,
	    0, &index) != TCL_OK) {
	return TCL_ERROR;
    }
    if (index == DLL_EXPORTS) {
	if (objc < 4) {
	    Tcl_WrongNumArgs(interp, 1, objv, DLL_EXPORTS_USAGE);
	    return TCL_ERROR;
	}
	PlatformText name;
	std::string symbol;
	if (DesktopSystemText(interp, objv[2], TEXT_WHAT_LIBRARY, &name)
		!= TCL_OK || DesktopSystemBytes(interp, objv[3],
		TEXT_WHAT_FUNCTION, &symbol) != TCL_OK) {
	    return TCL_ERROR;
	}
	bool found = false;
	void *library = PlatformLoadLibrary(name);
	if (library != nullptr) {
	    found = PlatformLibrarySymbol(library, symbol.c_str()) != nullptr;
	    PlatformFreeLibrary(library);
	}
	Tcl_SetObjResult(interp, Tcl_NewBooleanObj(found));
	return TCL_OK;
    }

    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 1, objv, DLL_VERSION_USAGE);
	return TCL_ERROR;
    }
    PlatformText name;
    if (DesktopSystemText(interp, objv[2], TEXT_WHAT_LIBRARY_NAME, &name)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tcl_GetCharLength(objv[2]) > DLL_NAME_MAX_CHARS) {
	Tcl_AppendResult(interp, DLL_NAME_TOO_LONG_HEAD,
		Tcl_GetString(objv[2]), DLL_NAME_TOO_LONG_TAIL, nullptr);
	return TCL_ERROR;
    }
    char text[DLL_RESULT_TEXT_SIZE] = {};
    (void) GetDllVersion(name, text, sizeof text);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_OK;
}

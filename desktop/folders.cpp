/*
 * folders.cpp --
 *
 *	The special-folder command win_folder: the file-system path of a
 *	shell folder chosen by keyword, with forward slashes. Which keywords
 *	exist depends on the shell library's version: all 57 from 5.0 on,
 *	the first 30 before.
 */

#include <array>
#include <atomic>
#include <string>

#include "constants.h"
#include "desktop/desktop.h"
#include "platform/platform.h"

/*
 * The keywords in their fixed order, each with its shell folder number
 * (CSIDL); an index means the same folder in both keyword tables.
 */
struct SpecialFolder {
    const char *word;
    int id;
};

static constexpr SpecialFolder specialFolders[] = {
    {"desktop", 0x00},			{"internet", 0x01},
    {"programs", 0x02},			{"controls", 0x03},
    {"printers", 0x04},			{"personal", 0x05},
    {"favorites", 0x06},		{"startup", 0x07},
    {"recent", 0x08},			{"sendto", 0x09},
    {"bitbucket", 0x0A},		{"startmenu", 0x0B},
    {"desktopdirectory", 0x10},		{"drives", 0x11},
    {"network", 0x12},			{"nethood", 0x13},
    {"fonts", 0x14},			{"templates", 0x15},
    {"common_startmenu", 0x16},		{"common_programs", 0x17},
    {"common_startup", 0x18},		{"common_desktopdirectory", 0x19},
    {"appdata", 0x1A},			{"printhood", 0x1B},
    {"altstartup", 0x1D},		{"common_altstartup", 0x1E},
    {"common_favorites", 0x1F},		{"internet_cache", 0x20},
    {"cookies", 0x21},			{"history", 0x22},
    /* The keywords of shells from 5.0 on. */
    {"mydocuments", 0x0C},		{"mymusic", 0x0D},
    {"myvideo", 0x0E},			{"local_appdata", 0x1C},
    {"common_appdata", 0x23},		{"windows", 0x24},
    {"system", 0x25},			{"program_files", 0x26},
    {"mypictures", 0x27},		{"profile", 0x28},
    {"systemx86", 0x29},		{"program_filesx86", 0x2A},
    {"program_files_common", 0x2B},	{"program_files_commonx86", 0x2C},
    {"common_templates", 0x2D},		{"common_documents", 0x2E},
    {"common_admintools", 0x2F},	{"admintools", 0x30},
    {"connections", 0x31},		{"common_music", 0x35},
    {"common_pictures", 0x36},		{"common_video", 0x37},
    {"resources", 0x38},		{"resources_localized", 0x39},
    {"common_oem_links", 0x3A},		{"cdburn_area", 0x3B},
    {"computersnearme", 0x3D},
};
static constexpr std::size_t FOLDER_COUNT = std::size(specialFolders);
static constexpr std::size_t LEGACY_FOLDER_COUNT = 30;
static_assert(FOLDER_COUNT == 57, "57 folder keywords");

/* The first n keywords as a table for Tcl_GetIndexFromObj. */
template <std::size_t N>
static constexpr std::array<const char *, N + 1>
FolderWords(void)
{
    std::array<const char *, N + 1> words{};
    for (std::size_t i = 0; i < N; i++) {
	words[i] = specialFolders[i].word;
    }
    words[N] = nullptr;
    return words;
}

static constexpr auto specialFolderNames = FolderWords<FOLDER_COUNT>();
static constexpr auto legacySpecialFolderNames =
	FolderWords<LEGACY_FOLDER_COUNT>();

/*
 * The shell library's version as this command found it, for the life of
 * the process; 0 until a probe finds one, so a failed probe is made
 * again at the next call.
 */
static std::atomic<std::uint32_t> folderShellVersion{0};

/*
 *----------------------------------------------------------------------
 *
 * SpecialFolderObjCmd --
 *
 *	win_folder keyword
 *
 *	The path of the special folder, made Tcl text again from the
 *	system's and, on Windows, with every backslash turned into a
 *	forward slash; empty when the folder has no file-system path. Words
 *	after the keyword are ignored.
 *
 * Results:
 *	TCL_OK with the path; TCL_ERROR with the usage or Tcl's message for
 *	a word that is not a keyword of the shell's table.
 *
 * Side effects:
 *	Probes the shell library's version while none is known.
 *
 *----------------------------------------------------------------------
 */

int
SpecialFolderObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    std::uint32_t version = CachedShellVersion(&folderShellVersion);
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, FOLDER_USAGE);
	return TCL_ERROR;
    }
    const char *const *words = version > LEGACY_SHELL_VERSION_MAX
	    ? specialFolderNames.data() : legacySpecialFolderNames.data();
    int index;
    if (Tcl_GetIndexFromObj(interp, objv[1], words, OPTION_KIND_WORD, 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }

    /*
     * Backslashes are turned into slashes after the conversion, in Tcl's
     * string: in a double-byte code page the byte of a backslash can be
     * the second byte of another character. Only where a backslash
     * separates: on Linux it belongs to the name.
     */
    Tcl_DString path;
    DesktopTextToUtf(PlatformSpecialFolderPath(specialFolders[index].id),
	    &path);
    char *text = Tcl_DStringValue(&path);
    if (PLATFORM_BACKSLASH_SEPARATES) {
	for (int i = 0; i < Tcl_DStringLength(&path); i++) {
	    if (text[i] == '\\') {
		text[i] = '/';
	    }
	}
    }
    Tcl_SetObjResult(interp,
	    Tcl_NewStringObj(text, Tcl_DStringLength(&path)));
    Tcl_DStringFree(&path);
    return TCL_OK;
}

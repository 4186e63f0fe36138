/*
 * shortcut.cpp --
 *
 *	The shortcut command win_shortcut: creates one shell-link object,
 *	sets on it the properties the script names, in the order given, and
 *	saves it to the shortcut file. Whether the object takes wide or
 *	narrow strings depends on the shell library's version (wide from
 *	5.0 on); the shortcut file's own path is always wide.
 */

#include <atomic>
#include <cstring>
#include <string>

#include "constants.h"
#include "desktop/desktop.h"
#include "platform/platform.h"

/*
 * The options; -directory is the word win_shell_execute's table holds
 * too. -icon takes two value words (file, index), the others one.
 */
static const char *const shellLinkOptions[] = {
    "-arguments", "-description", DIRECTORY_OPTION_WORD, "-icon", "-path",
    "-showcommand", nullptr
};
enum ShellLinkOption {
    LINK_OPT_ARGUMENTS, LINK_OPT_DESCRIPTION, LINK_OPT_DIRECTORY,
    LINK_OPT_ICON, LINK_OPT_PATH, LINK_OPT_SHOWCOMMAND
};

/* The show state each of ShowModeWords stands for in a shortcut. */
static constexpr int shortcutShowStates[] = {
    0,	/* hidden: SW_HIDE */
    3,	/* maximized: SW_SHOWMAXIMIZED */
    7,	/* minimized: SW_SHOWMINNOACTIVE */
    1,	/* normal: SW_SHOWNORMAL */
};

/* The text buffers hold 8192 wide characters; a value may have 8190
 * bytes, the shortcut's path 8191 characters. */
static constexpr std::size_t LINK_BUFFER_CHARS = 8192;
static constexpr int LINK_VALUE_MAX_BYTES = 8190;

/*
 * The shell library's version as this command found it, for the life of
 * the process; 0 until a probe finds one, so a failed probe is made
 * again at the next call.
 */
static std::atomic<std::uint32_t> shortcutShellVersion{0};

/*
 * One option value, as the wide or the narrow link takes it.
 */
union LinkValue {
    char16_t wide[LINK_BUFFER_CHARS];
    char narrow[LINK_BUFFER_CHARS * 2];
};

/*
 * The shell-link object of one call, released on every path.
 */
struct LinkGuard {
    PlatformShellLink *link;
    ~LinkGuard() {
	if (link != nullptr) {
	    PlatformShellLinkRelease(link);
	}
    }
};

/*
 *----------------------------------------------------------------------
 *
 * SetLinkOption --
 *
 *	Acts on one option whose value (objv[0] the option word, objv[1]
 *	the value) is already in the value buffer: calls its setter.
 *
 * Results:
 *	TCL_OK; TCL_ERROR with Tcl's message for a bad show-mode word or
 *	icon index, or with the setter message when the object refused the
 *	value. *used is the number of value words taken (1, or 2 for -icon).
 *
 *----------------------------------------------------------------------
 */

static int
SetLinkOption(Tcl_Interp *interp, PlatformShellLink *link, bool wide,
	int option, const LinkValue &value, int objc, Tcl_Obj *const objv[],
	int *used)
{
    *used = 1;
    bool ok = true;
    switch (option) {
    case LINK_OPT_PATH:
    case LINK_OPT_DESCRIPTION:
    case LINK_OPT_ARGUMENTS:
    case LINK_OPT_DIRECTORY: {
	PlatformLinkText which = option == LINK_OPT_PATH ? LINK_PATH
		: option == LINK_OPT_DESCRIPTION ? LINK_DESCRIPTION
		: option == LINK_OPT_ARGUMENTS ? LINK_ARGUMENTS : LINK_DIRECTORY;
	ok = wide ? PlatformShellLinkSetText(link, which, value.wide)
		: PlatformShellLinkSetText(link, which, value.narrow);
	break;
    }
    case LINK_OPT_SHOWCOMMAND: {
	int mode;
	if (Tcl_GetIndexFromObj(interp, objv[1], ShowModeWords,
		SHOW_MODE_KIND_WORD, 0, &mode) != TCL_OK) {
	    return TCL_ERROR;
	}
	ok = PlatformShellLinkSetShowCommand(link, shortcutShowStates[mode]);
	break;
    }
    case LINK_OPT_ICON: {
	if (objc < 3) {
	    Tcl_SetObjResult(interp,
		    Tcl_NewStringObj(SHORTCUT_ICON_INDEX_MSG, -1));
	    return TCL_ERROR;
	}
	int index;
	if (Tcl_GetIntFromObj(interp, objv[2], &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	*used = 2;
	ok = wide ? PlatformShellLinkSetIcon(link, value.wide, index)
		: PlatformShellLinkSetIcon(link, value.narrow, index);
	break;
    }
    }
    if (!ok) {
	Tcl_AppendResult(interp, SHORTCUT_SETTER_HEAD, Tcl_GetString(objv[0]),
		SHORTCUT_SETTER_MIDDLE, Tcl_GetString(objv[1]),
		SHORTCUT_SETTER_TAIL, nullptr);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * SetLinkOptions --
 *
 *	Walks the option-value words: looks each option up (unique
 *	prefixes accepted), checks and converts its value into the value
 *	buffer and sets it. An option given twice is set twice.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the message of the first bad word.
 *
 *----------------------------------------------------------------------
 */

static int
SetLinkOptions(Tcl_Interp *interp, PlatformShellLink *link, bool wide,
	int objc, Tcl_Obj *const objv[])
{
    LinkValue *value = new LinkValue;
    int code = TCL_OK;
    for (int i = 0; i < objc && code == TCL_OK; ) {
	int option;
	if (Tcl_GetIndexFromObj(interp, objv[i], shellLinkOptions,
		OPTION_KIND_WORD, 0, &option) != TCL_OK) {
	    code = TCL_ERROR;
	    break;
	}
	if (i + 1 >= objc) {
	    Tcl_AppendResult(interp, Tcl_GetString(objv[i]),
		    SHORTCUT_MISSING_VALUE_TAIL, nullptr);
	    code = TCL_ERROR;
	    break;
	}
	int length;
	const unsigned char *bytes;
	if (!GetByteForm(objv[i + 1], &bytes, &length)) {
	    Tcl_AppendResult(interp, Tcl_GetString(objv[i]),
		    SHORTCUT_NOT_BYTES_TAIL, nullptr);
	    code = TCL_ERROR;
	    break;
	}
	if (length > LINK_VALUE_MAX_BYTES) {
	    Tcl_AppendResult(interp, Tcl_GetString(objv[i]),
		    SHORTCUT_TOO_LONG_TAIL, nullptr);
	    code = TCL_ERROR;
	    break;
	}
	std::memset(value, 0, sizeof *value);
	if (wide) {
	    (void) PlatformAnsiToWide(bytes, (std::size_t) length, value->wide,
		    LINK_BUFFER_CHARS);
	} else {
	    std::memcpy(value->narrow, bytes, (std::size_t) length);
	}
	int used;
	code = SetLinkOption(interp, link, wide, option, *value, objc - i,
		objv + i, &used);
	i += 1 + used;
    }
    delete value;
    return code;
}

/*
 *----------------------------------------------------------------------
 *
 * ShortcutObjCmd --
 *
 *	win_shortcut shortcut ?option value ...?
 *
 *	Options: -arguments text, -description text, -directory dir,
 *	-icon file index, -path target, -showcommand hidden|maximized|
 *	minimized|normal. Values and the path are taken in their
 *	byte-array form (values at most 8190 bytes), converted from the
 *	ANSI code page for a wide link; a character beyond U+00FF, which
 *	that form cannot hold, is refused rather than cut to its low byte,
 *	and so is a zero character, which would end the text early.
 *	Nothing is written before every option has been set.
 *
 * Results:
 *	TCL_OK with an empty result once the shortcut is saved; TCL_ERROR
 *	with a message for wrong words, an object that cannot be created
 *	or saved, a path of more than 8191 characters, a zero character or
 *	one beyond U+00FF, or a failed save (the old file stays as it was).
 *
 * Side effects:
 *	Probes the shell library's version while none is known;
 *	initialises COM for the call; writes the shortcut file.
 *
 *----------------------------------------------------------------------
 */

int
ShortcutObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    std::uint32_t version = CachedShellVersion(&shortcutShellVersion);
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, SHORTCUT_USAGE);
	return TCL_ERROR;
    }

    PlatformComScope com;
    bool wide = version > LEGACY_SHELL_VERSION_MAX;
    LinkGuard guard{PlatformShellLinkCreate(wide)};
    if (guard.link == nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(SHORTCUT_CREATE_MSG, -1));
	return TCL_ERROR;
    }
    int length;
    const unsigned char *bytes;
    if (!GetByteForm(objv[1], &bytes, &length)) {
	Tcl_AppendResult(interp, SHORTCUT_PATH_HEAD, Tcl_GetString(objv[1]),
		SHORTCUT_PATH_NOT_BYTES_TAIL, nullptr);
	return TCL_ERROR;
    }
    std::u16string path(LINK_BUFFER_CHARS, u'\0');
    if (!PlatformAnsiToWide(bytes, (std::size_t) length, &path[0],
	    LINK_BUFFER_CHARS)) {
	Tcl_AppendResult(interp, SHORTCUT_PATH_HEAD, Tcl_GetString(objv[1]),
		SHORTCUT_PATH_TOO_LONG_TAIL, nullptr);
	return TCL_ERROR;
    }
    if (SetLinkOptions(interp, guard.link, wide, objc - 2, objv + 2)
	    != TCL_OK) {
	return TCL_ERROR;
    }

    std::string reason;
    switch (PlatformShellLinkSave(guard.link, path.c_str(), &reason)) {
    case LINK_SAVED:
	return TCL_OK;
    case LINK_NOT_PERSISTENT:
	Tcl_SetObjResult(interp,
		Tcl_NewStringObj(SHORTCUT_NOT_PERSISTENT_MSG, -1));
	return TCL_ERROR;
    case LINK_SAVE_FAILED:
	break;
    }
    Tcl_AppendResult(interp, SHORTCUT_PATH_HEAD, Tcl_GetString(objv[1]),
	    SHORTCUT_SAVE_TAIL, reason.c_str(), nullptr);
    return TCL_ERROR;
}

/*
 * shortcut.cpp --
 *
 *	The shortcut command win_shortcut: creates one shell-link object,
 *	sets on it the properties the script names, in the order given, and
 *	saves it to the shortcut file. Whether the object takes wide or
 *	narrow strings depends on the shell library's version (wide from
 *	5.0 on: the UTF-16 of the values; before, their ANSI code page);
 *	the shortcut file's own path goes to the system as its text.
 */

#include <atomic>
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

/* The lengths, in UTF-16 units (Tcl's characters), that the shell-link
 * object takes: a value has at most 8190, the shortcut's path 8191 (a
 * buffer of 8192 wide characters), a target path 259 (MAX_PATH with the
 * zero: the object keeps no more of it). */
static constexpr std::size_t LINK_VALUE_MAX_UNITS = 8190;
static constexpr int LINK_FILE_MAX_CHARS = 8191;
static constexpr std::size_t LINK_TARGET_MAX_UNITS = 259;

/*
 * The shell library's version as this command found it, for the life of
 * the process; 0 until a probe finds one, so a failed probe is made
 * again at the next call.
 */
static std::atomic<std::uint32_t> shortcutShellVersion{0};

/*
 * One option value, as the wide or the narrow link takes it.
 */
struct LinkValue {
    std::u16string wide;	/* the UTF-16 of the value */
    std::string narrow;		/* its ANSI code page, for a narrow link */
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
 *	the value) is already converted: calls its setter.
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
	ok = wide ? PlatformShellLinkSetText(link, which, value.wide.c_str())
		: PlatformShellLinkSetText(link, which, value.narrow.c_str());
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
	ok = wide ? PlatformShellLinkSetIcon(link, value.wide.c_str(), index)
		: PlatformShellLinkSetIcon(link, value.narrow.c_str(), index);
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
 *	prefixes accepted), checks and converts its value (its UTF-16, and
 *	for a narrow link the ANSI code page of that) and sets it. An
 *	option given twice is set twice.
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
    LinkValue value;
    for (int i = 0; i < objc; ) {
	int option;
	if (Tcl_GetIndexFromObj(interp, objv[i], shellLinkOptions,
		OPTION_KIND_WORD, 0, &option) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (i + 1 >= objc) {
	    Tcl_AppendResult(interp, Tcl_GetString(objv[i]),
		    SHORTCUT_MISSING_VALUE_TAIL, nullptr);
	    return TCL_ERROR;
	}
	std::string what = std::string(Tcl_GetString(objv[i]))
		+ TEXT_WHAT_VALUE_TAIL;
	if (DesktopUtf16Text(interp, objv[i + 1], what.c_str(), &value.wide)
		!= TCL_OK) {
	    return TCL_ERROR;
	}
	if (value.wide.size() > LINK_VALUE_MAX_UNITS
		|| (option == LINK_OPT_PATH
		    && value.wide.size() > LINK_TARGET_MAX_UNITS)) {
	    Tcl_AppendResult(interp, Tcl_GetString(objv[i]),
		    option == LINK_OPT_PATH ? SHORTCUT_PATH_VALUE_TOO_LONG_TAIL
		    : SHORTCUT_TOO_LONG_TAIL, nullptr);
	    return TCL_ERROR;
	}
	if (!wide && !PlatformWideToAnsi(value.wide, &value.narrow)) {
	    Tcl_AppendResult(interp, TEXT_ANSI_HEAD, what.c_str(), " \"",
		    Tcl_GetString(objv[i + 1]), "\"", nullptr);
	    return TCL_ERROR;
	}
	int used;
	if (SetLinkOption(interp, link, wide, option, value, objc - i,
		objv + i, &used) != TCL_OK) {
	    return TCL_ERROR;
	}
	i += 1 + used;
    }
    return TCL_OK;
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
 *	minimized|normal. Values are taken as their UTF-16 (at most 8190
 *	units, a -path target 259), for a narrow link in the ANSI code
 *	page; the shortcut's path (at most 8191 characters) as the
 *	system's text. A zero character, which would end a text early, and
 *	a character that the form lacks are refused, never cut or
 *	replaced. Nothing is written before every option has been set.
 *
 * Results:
 *	TCL_OK with an empty result once the shortcut is saved; TCL_ERROR
 *	with a message for wrong words, an object that cannot be created
 *	or saved, a text too long or with a character refused, or a failed
 *	save (the old file stays as it was).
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
    PlatformText path;
    if (DesktopSystemText(interp, objv[1], TEXT_WHAT_SHORTCUT, &path)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tcl_GetCharLength(objv[1]) > LINK_FILE_MAX_CHARS) {
	Tcl_AppendResult(interp, SHORTCUT_PATH_HEAD, Tcl_GetString(objv[1]),
		SHORTCUT_PATH_TOO_LONG_TAIL, nullptr);
	return TCL_ERROR;
    }
    if (SetLinkOptions(interp, guard.link, wide, objc - 2, objv + 2)
	    != TCL_OK) {
	return TCL_ERROR;
    }

    std::string reason;
    switch (PlatformShellLinkSave(guard.link, path, &reason)) {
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

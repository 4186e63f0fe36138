/*
 * appinit.cpp --
 *
 *	The application init procedure that Tk_MainEx calls: it records the
 *	command line, registers the command set, mounts the archive appended
 *	to the executable, initialises Tcl, Tk, the themed widgets and the
 *	companion packages, runs the application's first script and chooses
 *	between application mode (the start-up script in the archive, the
 *	archive mounted completely) and shell mode, and creates the console.
 */

#include "startup/startup.h"

#include <tk.h>

#include <string>

#include "archivefs/archivefs.h"
#include "constants.h"
#include "platform/platform.h"
#include "startup/cmdline.h"

/*
 * The presets, set in this order before any library is initialised.
 */
struct Preset {
    const char *element;
    const char *text;
};

static const Preset presets[] = {
    {APP_PRESET1, APP_PRESET_TCL_TEXT},
    {APP_PRESET2, APP_PRESET_TCL_TEXT},
    {APP_PRESET3, APP_PRESET_TK_TEXT},
    {APP_PRESET4, APP_PRESET_ITCL_TEXT},
    {APP_PRESET5, APP_PRESET_TILE_TEXT},
};

/*
 * The Tk-level packages, initialised in this order; the first failure is
 * returned to Tk_MainEx.
 */
struct AppPackage {
    Tcl_PackageInitProc *init;
    const char *staticName;
};

static const AppPackage tkPackages[] = {
    {Tk_Init, TK_STATIC_NAME},
    {Tile_Init, TILE_STATIC_NAME},
    {TkCompanionPkgInit, TK_COMPANION_STATIC_NAME},
};

/*
 *----------------------------------------------------------------------
 *
 * AppFatal --
 *
 *	Reports a fatal start-up error with the interpreter's result as
 *	the message, or with its error information where the result is
 *	empty (the console window's creation leaves its reason only
 *	there), and ends the process with exit code 1.
 *
 * Results:
 *	Never returns.
 *
 * Side effects:
 *	The process ends without running exit handlers.
 *
 *----------------------------------------------------------------------
 */

[[noreturn]] static void
AppFatal(Tcl_Interp *interp)
{
    const char *message = Tcl_GetStringResult(interp);
    if (message[0] == '\0') {
	const char *info = Tcl_GetVar2(interp, "errorInfo", nullptr,
		TCL_GLOBAL_ONLY);
	if (info != nullptr) {
	    message = info;
	}
    }
    PlatformReportFatalError(APP_ERROR_TITLE, message);
    PlatformExitProcess(1);
}

/*
 *----------------------------------------------------------------------
 *
 * SetCommandLineVariable --
 *
 *	Sets app_command_line to the words of the UTF-16 command line,
 *	each converted to UTF-8 (as large as the word needs) and then to
 *	Tcl's system encoding, the bytes taken as the element's text.
 *
 * Results:
 *	None; a failure to set the variable is ignored.
 *
 * Side effects:
 *	Sets the global variable.
 *
 *----------------------------------------------------------------------
 */

static void
SetCommandLineVariable(Tcl_Interp *interp)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const std::u16string &word :
	    SplitUnicodeCommandLine(PlatformUnicodeCommandLine())) {
	std::string utf8 = PlatformUtf16ToUtf8(word.data(), word.size());
	Tcl_DString external;
	Tcl_UtfToExternalDString(nullptr, utf8.data(), (int) utf8.size(),
		&external);
	Tcl_ListObjAppendElement(nullptr, list,
		Tcl_NewStringObj(Tcl_DStringValue(&external),
			Tcl_DStringLength(&external)));
	Tcl_DStringFree(&external);
    }
    (void) Tcl_SetVar2Ex(interp, APP_COMMAND_LINE_VAR, nullptr, list,
	    TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(list);
}

/*
 *----------------------------------------------------------------------
 *
 * RunStartupScriptWanted --
 *
 *	Reads app_run_startup_script.
 *
 * Results:
 *	True when it exists and holds a non-zero integer. A value that is
 *	not an integer counts as unset; its message stays in the
 *	interpreter result.
 *
 * Side effects:
 *	May leave a message in the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static bool
RunStartupScriptWanted(Tcl_Interp *interp)
{
    Tcl_Obj *name = Tcl_NewStringObj(APP_RUN_STARTUP_SCRIPT_VAR, -1);
    Tcl_IncrRefCount(name);
    Tcl_Obj *value = Tcl_ObjGetVar2(interp, name, nullptr, TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(name);
    int flag;
    return value != nullptr
	    && Tcl_GetIntFromObj(interp, value, &flag) == TCL_OK && flag != 0;
}

/*
 *----------------------------------------------------------------------
 *
 * AppInit --
 *
 *	The application init procedure, called once by Tk_MainEx on the
 *	main interpreter after it set argv0, argc, argv and tcl_interactive.
 *	Results of init procedures and mounts are compared with TCL_ERROR
 *	exactly; MOUNT_PAUSED counts as success.
 *
 * Results:
 *	TCL_OK; TCL_ERROR with the message in the result when Tk, the
 *	themed widgets or the Tk companion package fail (the first script,
 *	the choice of the start-up script, the completion of a paused mount
 *	and the console are then skipped).
 *
 * Side effects:
 *	Sets app_command_line and the presets, creates the command set,
 *	mounts the appended archive at APP_MOUNT_POINT, initialises the
 *	packages, evaluates the first script (and in application mode the
 *	pause member), may name the start-up script, creates the console.
 *	Ends the process with exit code 1 when the command set, the mount,
 *	Tcl_Init, the Tcl companion package or the console fail.
 *
 *----------------------------------------------------------------------
 */

int
AppInit(Tcl_Interp *interp)
{
    SetCommandLineVariable(interp);

    if (AppCommandsInit(interp) == TCL_ERROR) {
	AppFatal(interp);
    }

    int mountResult = ArchiveMount(interp, Tcl_GetNameOfExecutable(),
	    APP_MOUNT_POINT);
    if (mountResult == TCL_ERROR) {
	AppFatal(interp);
    }

    for (const Preset &preset : presets) {
	(void) Tcl_SetVar2(interp, APP_PRESETS_ARRAY, preset.element,
		preset.text, TCL_GLOBAL_ONLY);
    }

    if (Tcl_Init(interp) == TCL_ERROR) {
	AppFatal(interp);
    }
    if (TclCompanionPkgInit(interp) == TCL_ERROR) {
	AppFatal(interp);
    }
    Tcl_StaticPackage(interp, TCL_COMPANION_STATIC_NAME, TclCompanionPkgInit,
	    nullptr);

    for (const AppPackage &package : tkPackages) {
	if (package.init(interp) == TCL_ERROR) {
	    return TCL_ERROR;
	}
	Tcl_StaticPackage(interp, package.staticName, package.init, nullptr);
    }

    (void) Tcl_EvalFile(interp, FIRST_SCRIPT_PATH);

    if (RunStartupScriptWanted(interp)) {
	Tcl_SetStartupScript(Tcl_NewStringObj(STARTUP_SCRIPT_PATH, -1),
		nullptr);
	if (mountResult == MOUNT_PAUSED) {
	    Tcl_Obj *pause = Tcl_NewStringObj(PAUSE_MEMBER_PATH, -1);
	    Tcl_IncrRefCount(pause);
	    (void) Tcl_FSEvalFile(interp, pause);
	    Tcl_DecrRefCount(pause);
	    (void) ArchiveMount(interp, Tcl_GetNameOfExecutable(),
		    APP_MOUNT_POINT);
	}
    }

    if (Tk_CreateConsoleWindow(interp) == TCL_ERROR) {
	AppFatal(interp);
    }
    return TCL_OK;
}

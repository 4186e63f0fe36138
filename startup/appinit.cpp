/*
 * appinit.cpp --
 *
 *	The application init procedure that Tk_MainEx calls: it records the
 *	command line, registers the command set, mounts the archive appended
 *	to the executable, initialises Tcl, Tk, the themed widgets and the
 *	companion packages, runs the application's first script and chooses
 *	between application mode (the start-up script in the archive, the
 *	archive mounted completely) and shell mode, and gives it Tk's
 *	console (created at once, or when first used where nothing shows
 *	it at start-up).
 */

#include "startup/startup.h"

#include <itcl.h>
#include <tk.h>

#include <cstring>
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
 * Evaluated first by every Tcl_Init of the process. Tcl's compiled-in
 * package directories (tcl_pkgPath) are the host's, where init.tcl would
 * put them on auto_path: packages missing from the archive would load
 * from the host, and a host copy of a higher version would be chosen over
 * the archive's. Without the variable, as on Windows, which has none, the
 * package search holds the archive's directories, the one beside the
 * executable and what a script adds.
 */
static constexpr char PRE_INIT_SCRIPT[] = "unset -nocomplain tcl_pkgPath";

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
 * NewUtf16StringObj --
 *
 *	Makes a Tcl string of UTF-16 code units, every character kept:
 *	Tcl 8.6's characters are UTF-16 code units themselves (a character
 *	above U+FFFF is its surrogate pair, as Tcl keeps such characters
 *	read from a file), so the units go in one for one.
 *
 * Results:
 *	A new value with reference count 0.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Obj *
NewUtf16StringObj(const std::u16string &text)
{
    static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t),
	    "Tcl's characters are UTF-16 code units");
    return Tcl_NewUnicodeObj(
	    reinterpret_cast<const Tcl_UniChar *>(text.data()),
	    (int) text.size());
}

/*
 *----------------------------------------------------------------------
 *
 * SetCommandLineVariable --
 *
 *	Sets app_command_line to the words of the UTF-16 command line, each
 *	word's exact text. The words do not pass through the system
 *	encoding, which could hold only the characters of one code page
 *	(and is still Tcl's fallback before the archive is mounted).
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
	Tcl_ListObjAppendElement(nullptr, list, NewUtf16StringObj(word));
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
 * SelectLibraryEncoding --
 *
 *	Once Tcl_Init has found the script library (in the archive, where
 *	the presets point), selects the system encoding again with that
 *	library's encoding files: when Tcl first chose it, before the
 *	mount, the file of a code-page encoding could not be found and
 *	Tcl fell back to iso8859-1.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Puts the library's encoding directory first on the encoding search
 *	path and sets the system encoding.
 *
 *----------------------------------------------------------------------
 */

static void
SelectLibraryEncoding(Tcl_Interp *interp)
{
    Tcl_Obj *library = Tcl_GetVar2Ex(interp, "tcl_library", nullptr,
	    TCL_GLOBAL_ONLY);
    if (library == nullptr) {
	return;
    }
    Tcl_IncrRefCount(library);
    AppSelectSystemEncoding(library, true);
    Tcl_DecrRefCount(library);
}

/*
 *----------------------------------------------------------------------
 *
 * ReadArgvAgain --
 *
 *	Tk's main program read the command-line words into argv with the
 *	system encoding Tcl had before the archive was mounted (readWith),
 *	when the file of the real one could not be found yet (on Windows the
 *	ANSI code page then read as iso8859-1). Once the system encoding has
 *	been selected with the archive's encoding files, each word is turned
 *	back into the bytes it was read from and read again with it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May set argv.
 *
 *----------------------------------------------------------------------
 */

static void
ReadArgvAgain(Tcl_Interp *interp, Tcl_Encoding readWith)
{
    Tcl_Encoding system = Tcl_GetEncoding(nullptr, nullptr);
    Tcl_Obj *argv = Tcl_GetVar2Ex(interp, "argv", nullptr, TCL_GLOBAL_ONLY);
    int count;
    Tcl_Obj **words;
    if (std::strcmp(Tcl_GetEncodingName(system),
		Tcl_GetEncodingName(readWith)) != 0 && argv != nullptr
	    && Tcl_ListObjGetElements(nullptr, argv, &count, &words) == TCL_OK) {
	Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
	for (int i = 0; i < count; i++) {
	    int length;
	    const char *word = Tcl_GetStringFromObj(words[i], &length);
	    Tcl_DString bytes, text;
	    Tcl_UtfToExternalDString(readWith, word, length, &bytes);
	    Tcl_ExternalToUtfDString(system, Tcl_DStringValue(&bytes),
		    Tcl_DStringLength(&bytes), &text);
	    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(
		    Tcl_DStringValue(&text), Tcl_DStringLength(&text)));
	    Tcl_DStringFree(&text);
	    Tcl_DStringFree(&bytes);
	}
	(void) Tcl_SetVar2Ex(interp, "argv", nullptr, list, TCL_GLOBAL_ONLY);
    }
    Tcl_FreeEncoding(system);
}

/*
 *----------------------------------------------------------------------
 *
 * CallTkConsole --
 *
 *	Runs Tk's console command, which Tk_CreateConsoleWindow created,
 *	with the given words (the first is the name it was called by).
 *
 * Results:
 *	The command's result.
 *
 * Side effects:
 *	Whatever the console command does.
 *
 *----------------------------------------------------------------------
 */

static int
CallTkConsole(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::console", &info)
	    || info.objProc == nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(CONSOLE_NONE_MSG, -1));
	Tcl_SetErrorCode(interp, "TK", "CONSOLE", "NONE", nullptr);
	return TCL_ERROR;
    }
    return info.objProc(info.objClientData, interp, objc, objv);
}

/*
 *----------------------------------------------------------------------
 *
 * LazyConsoleObjCmd --
 *
 *	console option ?arg?
 *
 *	Stands for Tk's console command until the console is first used,
 *	so that a program that never uses it does not pay for its
 *	interpreter and window at start-up. The first call creates the
 *	console as the start-up would have (withdrawn, since standard
 *	input was not interactive; with its window destroyed already when
 *	the application's main window is gone, as Tk does then), which
 *	replaces this command with Tk's, and runs the call through it.
 *
 * Results:
 *	The result of Tk's console command; TCL_ERROR with Tk's message
 *	when the console cannot be created.
 *
 * Side effects:
 *	Creates the console's interpreter and window.
 *
 *----------------------------------------------------------------------
 */

static int
LazyConsoleObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    bool mainWindowGone = Tk_MainWindow(interp) == nullptr;
    Tcl_ResetResult(interp);
    if (Tk_CreateConsoleWindow(interp) == TCL_ERROR) {
	/* Tk deletes its command on failure: the next call tries again. */
	Tcl_CmdInfo info;
	if (!Tcl_GetCommandInfo(interp, "::console", &info)) {
	    Tcl_CreateObjCommand(interp, "::console", LazyConsoleObjCmd,
		    nullptr, nullptr);
	}
	return TCL_ERROR;
    }
    Tcl_Obj *words[3] = {
	objv[0], Tcl_NewStringObj("eval", -1),
	Tcl_NewStringObj(mainWindowGone ? "tk::ConsoleExit" : "wm withdraw .",
		-1),
    };
    for (Tcl_Obj *word : words) {
	Tcl_IncrRefCount(word);
    }
    int code = CallTkConsole(interp, 3, words);
    for (Tcl_Obj *word : words) {
	Tcl_DecrRefCount(word);
    }
    if (code != TCL_OK) {
	return code;
    }
    Tcl_ResetResult(interp);
    return CallTkConsole(interp, objc, objv);
}

/*
 *----------------------------------------------------------------------
 *
 * CreateConsole --
 *
 *	Gives the interpreter Tk's console. Where the console shows at
 *	once (standard input interactive) or where Tk's main program has
 *	attached the standard channels to it (Windows, whose output would
 *	otherwise be lost), the console is created now; otherwise the
 *	console command is one that creates it when first called.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR when the console cannot be created now.
 *
 * Side effects:
 *	Creates the console or the console command.
 *
 *----------------------------------------------------------------------
 */

static int
CreateConsole(Tcl_Interp *interp)
{
    int interactive = 0;
    Tcl_Obj *value = Tcl_GetVar2Ex(interp, "tcl_interactive", nullptr,
	    TCL_GLOBAL_ONLY);
    if (PLATFORM_TK_CONSOLE_CHANNELS || value == nullptr
	    || Tcl_GetBooleanFromObj(nullptr, value, &interactive) != TCL_OK
	    || interactive) {
	return Tk_CreateConsoleWindow(interp);
    }
    Tcl_CreateObjCommand(interp, "console", LazyConsoleObjCmd, nullptr,
	    nullptr);
    return TCL_OK;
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
 *	mounts the appended archive at APP_MOUNT_POINT, sets the process's
 *	pre-init script, records [incr Tcl] as a static package,
 *	initialises the packages, reads argv again with the system encoding
 *	found in the archive, evaluates the first script (and in
 *	application mode the pause member), may name the start-up script,
 *	creates the console (or the console command that creates it when
 *	first used).
 *	Ends the process with exit code 1 when the command set, the mount,
 *	Tcl_Init, the Tcl companion package or the console fail.
 *
 *----------------------------------------------------------------------
 */

int
AppInit(Tcl_Interp *interp)
{
    /* The encoding Tk's main program has just read argv with. */
    Tcl_Encoding argvEncoding = Tcl_GetEncoding(nullptr, nullptr);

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

    AppSetPreInitScript(PRE_INIT_SCRIPT);
    /*
     * [incr Tcl] is linked in: recorded for the process, so that the
     * archive's package index (`load {} Itcl`) initialises it in any
     * interpreter, without app_load_itcl.
     */
    Tcl_StaticPackage(nullptr, ITCL_STATIC_NAME, Itcl_Init, nullptr);
    if (Tcl_Init(interp) == TCL_ERROR) {
	AppFatal(interp);
    }
    SelectLibraryEncoding(interp);
    ReadArgvAgain(interp, argvEncoding);
    Tcl_FreeEncoding(argvEncoding);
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

    if (CreateConsole(interp) == TCL_ERROR) {
	AppFatal(interp);
    }
    return TCL_OK;
}

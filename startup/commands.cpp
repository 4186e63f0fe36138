/*
 * commands.cpp --
 *
 *	The registration of the application's command set (AppCommandsInit)
 *	and the start-up's own commands: the library-path command and the
 *	loaders that initialise statically linked packages on demand.
 */

#include "startup/startup.h"

#include <itcl.h>
#include <tk.h>

#include <cstring>
#include <string>

#include "archivefs/archivefs.h"
#include "constants.h"
#include "desktop/desktop.h"
#include "platform/platform.h"
#include "tools/digest.h"
#include "tools/tools.h"

/*
 * Exported by Tcl but declared only in its private headers.
 */
extern "C" {
Tcl_Obj *	TclGetLibraryPath(void);
void		TclSetLibraryPath(Tcl_Obj *pathPtr);
void		TclpSetInitialEncodings(void);
char *		TclSetPreInitScript(char *string);
}

static Tcl_ObjCmdProc LibraryPathObjCmd;
static Tcl_ObjCmdProc LoadTkObjCmd;
static Tcl_ObjCmdProc LoadItclObjCmd;
static Tcl_ObjCmdProc LoadAuxPackageObjCmd;
static Tcl_ObjCmdProc LoadToolsObjCmd;

/*
 * The commands AppCommandsInit creates, in order.
 */
struct AppCommand {
    const char *name;
    Tcl_ObjCmdProc *proc;
};

static const AppCommand appCommands[] = {
    {CMD_APP_LIBRARY_PATH, LibraryPathObjCmd},
    {CMD_APP_LOAD_TK, LoadTkObjCmd},
    {CMD_APP_LOAD_ITCL, LoadItclObjCmd},
    {CMD_APP_LOAD_AUX, LoadAuxPackageObjCmd},
    {CMD_APP_LOAD_TOOLS, LoadToolsObjCmd},
    /*
     * The desktop commands, in this order: win_dll, win_guid, win_drive,
     * win_recycle, win_folder, win_shell_execute, win_shortcut,
     * win_fs_redirection_off, win_fs_redirection_revert.
     */
    {CMD_WIN_DLL, DllObjCmd},
    {CMD_WIN_GUID, GuidObjCmd},
    {CMD_WIN_DRIVE, DriveObjCmd},
    {CMD_WIN_RECYCLE, RecycleObjCmd},
    {CMD_WIN_FOLDER, SpecialFolderObjCmd},
    {CMD_WIN_SHELL_EXECUTE, ShellExecObjCmd},
    {CMD_WIN_SHORTCUT, ShortcutObjCmd},
    {CMD_WIN_FS_REDIRECTION_OFF, DisableFsRedirectionObjCmd},
    {CMD_WIN_FS_REDIRECTION_REVERT, RevertFsRedirectionObjCmd},
};

/*
 * The init procedures AppCommandsInit runs after creating its commands;
 * their results are not looked at. The ZIP filesystem comes last, so Tcl
 * asks it first.
 */
static Tcl_PackageInitProc *const appLateInits[] = {
    SystemCmdInit,
    ZlibPkgInit,
    ZipFsPkgInit,
};

/*
 * A package init procedure and the static-package name it is recorded
 * under once it has succeeded.
 */
struct LoaderStep {
    Tcl_PackageInitProc *init;
    const char *staticName;
};

/*
 *----------------------------------------------------------------------
 *
 * AppCommandsInit --
 *
 *	Registers the application's command set in the interpreter: the
 *	archive filesystem first, then the record of this procedure as a
 *	static package (so Tcl's load command can run it for another
 *	trusted interpreter), the commands, and the further init
 *	procedures.
 *
 * Results:
 *	TCL_ERROR exactly when the archive filesystem's init procedure
 *	returns TCL_ERROR (nothing else is done then); TCL_OK otherwise.
 *
 * Side effects:
 *	Registers the archive filesystem (once per process), creates
 *	commands (replacing commands of the same names), provides packages.
 *
 *----------------------------------------------------------------------
 */

int
AppCommandsInit(Tcl_Interp *interp)
{
    if (ArchiveFsPkgInit(interp) == TCL_ERROR) {
	return TCL_ERROR;
    }
    Tcl_StaticPackage(interp, APP_STATIC_NAME, AppCommandsInit, nullptr);
    for (const AppCommand &command : appCommands) {
	Tcl_CreateObjCommand(interp, command.name, command.proc, nullptr,
		nullptr);
    }
    for (Tcl_PackageInitProc *init : appLateInits) {
	(void) init(interp);
    }
    return TCL_OK;
}

/*
 * The part of the pre-init script that AppSetPreInitScript set (none in
 * the extension): app_library_path keeps it before its own.
 */
static const char *preInitBase = "";

/*
 *----------------------------------------------------------------------
 *
 * InstallPreInitScript --
 *
 *	Makes text the script that every later Tcl_Init of the process
 *	evaluates first.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Replaces the pre-init script; the previous text of ours is freed
 *	once Tcl points at the new one.
 *
 *----------------------------------------------------------------------
 */

static void
InstallPreInitScript(const std::string &text)
{
    static char *preInitScript = nullptr;

    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    TclSetPreInitScript(copy);
    delete[] preInitScript;
    preInitScript = copy;
}

/*
 *----------------------------------------------------------------------
 *
 * AppSetPreInitScript --
 *
 *	Makes script (a constant text) the first thing every later
 *	Tcl_Init of the process evaluates, also after app_library_path.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Replaces the pre-init script.
 *
 *----------------------------------------------------------------------
 */

void
AppSetPreInitScript(const char *script)
{
    preInitBase = script;
    InstallPreInitScript(script);
}

/*
 *----------------------------------------------------------------------
 *
 * SetPreInitLibrary --
 *
 *	Makes every later Tcl_Init of the process take dir as its script
 *	library: Tcl 8.6 no longer searches the library path, but it
 *	evaluates the pre-init script first, and a set tcl_library ends its
 *	search.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Replaces the pre-init script (keeping what AppSetPreInitScript
 *	set before it).
 *
 *----------------------------------------------------------------------
 */

static void
SetPreInitLibrary(Tcl_Obj *dir)
{
    Tcl_Obj *words[3] = {
	Tcl_NewStringObj("set", -1), Tcl_NewStringObj("tcl_library", -1), dir
    };
    Tcl_Obj *script = Tcl_NewListObj(3, words);
    Tcl_IncrRefCount(script);
    std::string text = preInitBase;
    if (!text.empty()) {
	text.push_back('\n');
    }
    text.append(Tcl_GetString(script));
    Tcl_DecrRefCount(script);
    InstallPreInitScript(text);
}

/*
 *----------------------------------------------------------------------
 *
 * AppSelectSystemEncoding --
 *
 *	Makes Tcl look for encoding files in the encoding directory of the
 *	script library libraryDir (before the directories it searched so
 *	far when keepOthers is true, alone otherwise), then selects the
 *	system encoding again from the environment (the ANSI code page on
 *	Windows, the locale on Linux), now that its file can be found.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the process's encoding search path and system encoding.
 *
 *----------------------------------------------------------------------
 */

void
AppSelectSystemEncoding(Tcl_Obj *libraryDir, bool keepOthers)
{
    Tcl_Obj *subdir = Tcl_NewStringObj("encoding", -1);
    Tcl_IncrRefCount(subdir);
    Tcl_Obj *encodingDir = Tcl_FSJoinToPath(libraryDir, 1, &subdir);
    Tcl_DecrRefCount(subdir);
    Tcl_Obj *encodingPath = Tcl_NewListObj(1, &encodingDir);
    Tcl_IncrRefCount(encodingPath);
    if (keepOthers) {
	int count;
	Tcl_Obj **dirs;
	Tcl_Obj *previous = Tcl_GetEncodingSearchPath();
	if (Tcl_ListObjGetElements(nullptr, previous, &count, &dirs) == TCL_OK) {
	    for (int i = 0; i < count; i++) {
		if (std::strcmp(Tcl_GetString(dirs[i]),
			Tcl_GetString(encodingDir)) != 0) {
		    Tcl_ListObjAppendElement(nullptr, encodingPath, dirs[i]);
		}
	    }
	}
    }
    Tcl_SetEncodingSearchPath(encodingPath);
    Tcl_DecrRefCount(encodingPath);
    TclpSetInitialEncodings();
}

/*
 *----------------------------------------------------------------------
 *
 * LibraryPathObjCmd --
 *
 *	app_library_path ?directory ...?
 *
 *	Without arguments, returns Tcl's library path. With arguments, the
 *	first (one directory, not split as a list) becomes the whole
 *	library path; Tcl then looks for encoding files in its encoding
 *	subdirectory, later Tcl_Init calls (of child interpreters, for
 *	instance) take it as their script library, and the system encoding
 *	is selected again. Further arguments are ignored.
 *
 * Results:
 *	TCL_OK always; the library path as a list, or an empty result.
 *
 * Side effects:
 *	Sets the library path, the encoding search path and the pre-init
 *	script of the process; selects the system encoding; names the
 *	executable again (this executable's own path, not a name a script
 *	could set and PATH would resolve).
 *
 *----------------------------------------------------------------------
 */

static int
LibraryPathObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc == 1) {
	Tcl_Obj *path = TclGetLibraryPath();
	if (path != nullptr) {
	    Tcl_SetObjResult(interp, path);
	}
	return TCL_OK;
    }

    Tcl_Obj *dir = Tcl_DuplicateObj(objv[1]);
    Tcl_Obj *list = Tcl_NewListObj(1, &dir);
    Tcl_IncrRefCount(list);
    TclSetLibraryPath(list);

    SetPreInitLibrary(dir);
    AppSelectSystemEncoding(dir, false);
    Tcl_DecrRefCount(list);

    std::string exe = PlatformExecutablePath();
    Tcl_FindExecutable(exe.empty() ? nullptr : exe.c_str());
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * RunLoaderSteps --
 *
 *	Runs init procedures in order on the interpreter, recording each
 *	one that succeeds as a static package (with no safe-interpreter
 *	init procedure). A result other than exactly TCL_ERROR counts as
 *	success.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the failing procedure's message; the
 *	procedures before it stay initialised and recorded.
 *
 * Side effects:
 *	Whatever the init procedures do; static-package records.
 *
 *----------------------------------------------------------------------
 */

template <std::size_t N>
static int
RunLoaderSteps(Tcl_Interp *interp, const LoaderStep (&steps)[N])
{
    for (const LoaderStep &step : steps) {
	if (step.init(interp) == TCL_ERROR) {
	    return TCL_ERROR;
	}
	Tcl_StaticPackage(interp, step.staticName, step.init, nullptr);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * LoadTkObjCmd, LoadItclObjCmd, LoadAuxPackageObjCmd, LoadToolsObjCmd --
 *
 *	app_load_tk, app_load_itcl, app_load_aux, app_load_tools
 *
 *	Initialise statically linked packages in the calling interpreter:
 *	Tk, the themed widgets and the Tk companion package; [incr Tcl];
 *	the auxiliary package; the archive tools (with the digest
 *	commands). Arguments are ignored.
 *
 * Results:
 *	TCL_OK with the result the init procedures left, or TCL_ERROR with
 *	the message of the first one that failed.
 *
 * Side effects:
 *	See RunLoaderSteps.
 *
 *----------------------------------------------------------------------
 */

static int
LoadTkObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    static const LoaderStep steps[] = {
	{Tk_Init, TK_STATIC_NAME},
	{Tile_Init, TILE_STATIC_NAME},
	{TkCompanionPkgInit, TK_COMPANION_STATIC_NAME},
    };
    return RunLoaderSteps(interp, steps);
}

static int
LoadItclObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    static const LoaderStep steps[] = {
	{Itcl_Init, ITCL_STATIC_NAME},
    };
    return RunLoaderSteps(interp, steps);
}

static int
LoadAuxPackageObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    static const LoaderStep steps[] = {
	{AuxiliaryPkgInit, AUXILIARY_STATIC_NAME},
    };
    return RunLoaderSteps(interp, steps);
}

static int
LoadToolsObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    static const LoaderStep steps[] = {
	{ArchiveToolsPkgInit, TOOLS_STATIC_NAME},
    };
    return RunLoaderSteps(interp, steps);
}

/*
 * desktop.h --
 *
 *	The desktop commands and the process command: what the command
 *	registration calls in. Each command's procedure is defined in its
 *	own component of this folder; argument parsing, keyword tables,
 *	results and messages are one code for every platform, and every
 *	operating-system call goes through platform/.
 */

#ifndef CAPSULE_DESKTOP_DESKTOP_H
#define CAPSULE_DESKTOP_DESKTOP_H

#include <tcl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

/* ---- Text between Tcl and the system (text.cpp) ------------------------ */

/*
 * Tcl text (utf, length bytes of Tcl's UTF-8) as the system takes it:
 * its UTF-16 on Windows, its bytes in Tcl's system encoding on Linux;
 * for a command line, on Linux its words split by the start-up's narrow
 * rules, each converted. False with the reason when the text has a zero
 * character or (Linux) one the system encoding lacks; the reason names
 * the argument ("what": "path", "-description value") and the
 * character, never the value.
 */
bool		DesktopToSystemText(const char *utf, int length,
		    const char *what, PlatformText *text, std::string *reason);
bool		DesktopToSystemCommand(const char *utf, int length,
		    const char *what, PlatformCommand *command,
		    std::string *reason);
/*
 * The same for a Tcl value, and for the forms the system takes besides:
 * the bytes of the system encoding on both systems (DesktopSystemBytes:
 * the names of library exports) and exact UTF-16 on both
 * (DesktopUtf16Text: the texts of shell links). TCL_ERROR with the
 * reason, a blank and the value in quotes in the interpreter result.
 */
int		DesktopSystemText(Tcl_Interp *interp, Tcl_Obj *value,
		    const char *what, PlatformText *text);
int		DesktopSystemCommand(Tcl_Interp *interp, Tcl_Obj *value,
		    const char *what, PlatformCommand *command);
int		DesktopSystemBytes(Tcl_Interp *interp, Tcl_Obj *value,
		    const char *what, std::string *bytes);
int		DesktopUtf16Text(Tcl_Interp *interp, Tcl_Obj *value,
		    const char *what, std::u16string *text);
/*
 * The way back: the system's text (a path it gives) as Tcl text, in a
 * Tcl_DString this initialises and the caller frees.
 */
void		DesktopTextToUtf(const PlatformText &text, Tcl_DString *utf);

/* ---- Library probe, shortcuts, special folders ------------------------ */

/*
 * The window show-mode words, in this order, for Tcl_GetIndexFromObj;
 * win_shortcut and win_shell_execute each map an index to a show state
 * of their own (they differ for "minimized").
 */
enum ShowModeIndex {
    SHOW_MODE_HIDDEN, SHOW_MODE_MAXIMIZED, SHOW_MODE_MINIMIZED,
    SHOW_MODE_NORMAL
};
inline constexpr const char *ShowModeWords[] = {
    "hidden", "maximized", "minimized", "normal", nullptr
};

/* The working-directory option: one word in the option tables of both
 * win_shortcut and win_shell_execute. */
inline constexpr char DIRECTORY_OPTION_WORD[] = "-directory";

/*
 * The library probe: the version of a library as (major << 16) | (minor
 * & 0xFFFF), from its DllGetVersion export or else from its file-version
 * text; 0 when none is found. When text is given and a version is found,
 * "major.minor" is written into it (textSize bytes, always
 * zero-terminated). Callers compare the number with LEGACY_SHELL_VERSION_MAX.
 */
std::uint32_t	GetDllVersion(const PlatformText &name, char *text,
		    std::size_t textSize);
/*
 * The version a file-version text gives: its first two numbers, split at
 * DLL_VERSION_DELIMITER, as GetDllVersion takes them (0 when there are
 * fewer than two; versionText is cut up meanwhile). Text as above.
 */
std::uint32_t	DllVersionFromText(char *versionText, char *text,
		    std::size_t textSize);

/* The last version before 5.0: shells above it have the newer features. */
inline constexpr std::uint32_t LEGACY_SHELL_VERSION_MAX = 0x4FFFF;

/*
 * The version of SHELL_LIBRARY_NAME as a caller keeps it for the process
 * in *cache: probed with GetDllVersion while *cache is 0 (so a probe that
 * finds none is made again at the next call), then kept.
 */
std::uint32_t	CachedShellVersion(std::atomic<std::uint32_t> *cache);

/* The command procedures. */
Tcl_ObjCmdProc	DllObjCmd;
Tcl_ObjCmdProc	ShortcutObjCmd;
Tcl_ObjCmdProc	SpecialFolderObjCmd;

/* ---- Drives, GUIDs, recycle bin, shell execute, redirection, process -- */

Tcl_ObjCmdProc	DriveObjCmd;
Tcl_ObjCmdProc	GuidObjCmd;
Tcl_ObjCmdProc	RecycleObjCmd;
Tcl_ObjCmdProc	ShellExecObjCmd;
Tcl_ObjCmdProc	DisableFsRedirectionObjCmd;
Tcl_ObjCmdProc	RevertFsRedirectionObjCmd;

/* Creates the process command `system` and its TclX twin. */
int		SystemCmdInit(Tcl_Interp *interp);

#endif /* CAPSULE_DESKTOP_DESKTOP_H */

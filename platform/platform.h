/*
 * platform.h --
 *
 *	The operating-system layer. Every call into the operating system
 *	that the runtime makes goes through a procedure declared here, named
 *	by what it is for; platform/linux/ and platform/windows/ implement
 *	them.
 */

#ifndef CAPSULE_PLATFORM_PLATFORM_H
#define CAPSULE_PLATFORM_PLATFORM_H

/*
 * Whether the runtime is built for Windows; the behaviours below that
 * differ between the two systems are named from it.
 */
#ifdef _WIN32
inline constexpr bool PLATFORM_WINDOWS = true;
#else
inline constexpr bool PLATFORM_WINDOWS = false;
#endif

/* ---- Raw file I/O on a channel's handle (archive tools) --------------- */

/*
 * `handle` is what Tcl_GetChannelHandle gives for a native file channel.
 * Every procedure returns -1 with errno set (Tcl_GetErrno) on failure;
 * an interrupted call is retried. Reads return the bytes read, 0 only at
 * the end of the file. Writes write all `len` bytes (short writes are
 * continued) and return `len`.
 */
#include <cstddef>
#include <cstdint>
#include <tcl.h>

long long	PlatformReadHandle(ClientData handle, void *buf, std::size_t len);
long long	PlatformWriteHandle(ClientData handle, const void *buf,
		    std::size_t len);
/* The same at an absolute offset, leaving the handle's position alone.
 * PlatformReadHandleAt fills `len` bytes unless the file ends first. */
long long	PlatformReadHandleAt(ClientData handle, Tcl_WideInt offset,
		    void *buf, std::size_t len);
long long	PlatformWriteHandleAt(ClientData handle, Tcl_WideInt offset,
		    const void *buf, std::size_t len);
/* The size of the open file, or -1. */
Tcl_WideInt	PlatformHandleFileSize(ClientData handle);
/* 1 when the handle is open on a regular file, 0 when not, -1 on error. */
int		PlatformHandleIsRegularFile(ClientData handle);
/* 1 when two handles are open on the same file, 0 when not, -1 on error. */
int		PlatformHandlesSameFile(ClientData a, ClientData b);
/*
 * 1 when every write through the handle goes to the end of the file,
 * whatever its position (and positioned writes too), 0 when not, -1 on
 * error.
 */
int		PlatformHandleAppends(ClientData handle);

/* ---- Local time (the DOS dates of ZIP archives) ---------------------- */

struct tm;

/*
 * Looks the time zone up again (TZ, or the system's zone), once before a
 * batch of PlatformLocalTime calls, which use what it found.
 */
void		PlatformTimeZoneRefresh(void);
/*
 * Breaks seconds since the epoch down into local time (safe in any
 * thread). Returns 0, or -1 with errno set when it cannot be converted.
 */
int		PlatformLocalTime(Tcl_WideInt seconds, struct tm *tmPtr);

/* ---- Start-up: command lines, executable, fatal reports --------------- */

/*
 * The start-up asks the platform what the Windows entry point would ask
 * Windows: the command line in its narrow and its UTF-16 form, the
 * executable's path, and a way to tell the user of a fatal error and end
 * the process at once. On Linux the command line is made from the
 * argument vector that main received, quoted so that the narrow splitter
 * gives the vector back word for word.
 */
#include <string>

/* Records main's argument vector (Linux only: its main calls this before
 * anything else; Windows keeps the command line itself). */
void		PlatformRecordArguments(int argc, char **argv);
/* The narrow command line; lives as long as the process. */
const char *	PlatformAnsiCommandLine(void);
/* The same text as UTF-16, ended by a 0 unit; lives as long as the
 * process. */
const char16_t *PlatformUnicodeCommandLine(void);
/*
 * Joins words into a command line that the narrow splitter turns back
 * into the same words (Linux; exposed for the tests). Words are bytes
 * without NUL.
 */
std::string	PlatformQuoteArguments(int argc, const char *const argv[]);
/*
 * UTF-16 to UTF-8 and back, as WideCharToMultiByte and MultiByteToWideChar
 * with CP_UTF8 do: surrogate pairs become one four-byte sequence; a lone
 * surrogate or an invalid byte sequence becomes U+FFFD.
 */
std::string	PlatformUtf16ToUtf8(const char16_t *text, std::size_t length);
std::u16string	PlatformUtf8ToUtf16(const char *text, std::size_t length);
/* Absolute path of the running executable file; empty when unknown. */
std::string	PlatformExecutablePath(void);
/*
 * Tells the user of a fatal error: a beep and the message (Tcl's UTF-8)
 * under the title (a message box on Windows, the UTF-16 of the text with
 * MessageBoxW; BEL and "TITLE: message" on standard error on Linux).
 * Allocates nothing for a message of a panic's size (1 KB), so it
 * serves out-of-memory panics too.
 */
void		PlatformReportFatalError(const char *title, const char *message);
/* Ends the process at once: no exit handlers, no buffers flushed. */
[[noreturn]] void PlatformExitProcess(int code);

/*
 * Whether Tk's main program attaches the standard channels to Tk's console
 * where the process has no standard handles, so that output written before
 * the console exists would be lost: true on Windows.
 */
inline constexpr bool PLATFORM_TK_CONSOLE_CHANNELS = PLATFORM_WINDOWS;

/* ---- Paths ----------------------------------------------------------- */

/*
 * Whether a path that begins with a slash but has no drive ("/app/x") is
 * relative to the current drive, so that Tcl's normalisation puts that
 * drive in front of it ("C:/app/x"): true on Windows.
 */
inline constexpr bool PLATFORM_DRIVE_RELATIVE_ROOT = PLATFORM_WINDOWS;

/*
 * Whether a backslash in a path the system gives separates its parts, so
 * that Tcl's form of the path has a forward slash there: true on Windows.
 * On Linux a backslash is a character of a name like any other.
 */
inline constexpr bool PLATFORM_BACKSLASH_SEPARATES = PLATFORM_WINDOWS;

/* ---- Text handed to the system (desktop and process commands) ------- */

/*
 * Text as the system takes it: on Windows UTF-16 for the wide (...W)
 * entry points; on Linux bytes in Tcl's system encoding, as Tcl's own
 * open and exec hand names and words to the system. desktop/text.cpp
 * makes it of Tcl values and turns it back into them.
 */
#include <cstring>
#include <vector>

#ifdef _WIN32
typedef wchar_t PlatformChar;
#else
typedef char PlatformChar;
#endif
typedef std::basic_string<PlatformChar> PlatformText;

/*
 * A command line as a program is started with: on Windows the line
 * itself (CreateProcessW's, or the parameters that the shell puts after
 * the program); on Linux its words, split by the start-up's narrow
 * command-line rules, one string each, as execvp takes them.
 */
#ifdef _WIN32
typedef PlatformText PlatformCommand;
#else
typedef std::vector<PlatformText> PlatformCommand;
#endif

/* An ASCII text (a fixed name) as the system takes it. */
inline PlatformText
PlatformAsciiText(const char *ascii)
{
    return PlatformText(ascii, ascii + std::strlen(ascii));
}

/* ---- Desktop: library probe, shortcuts, special folders ------------- */

/*
 * COM on the calling thread for the length of one command. On Windows
 * PlatformComInitialize calls CoInitialize and answers whether a matching
 * CoUninitialize is due (it succeeded: S_OK or S_FALSE);
 * PlatformComUninitialize calls CoUninitialize. On Linux there is no COM:
 * both do nothing. PlatformComScope pairs them for one block.
 */
bool		PlatformComInitialize(void);
void		PlatformComUninitialize(void);

/*
 * Dynamic libraries (LoadLibraryW, GetProcAddress, FreeLibrary on
 * Windows; dlopen, dlsym, dlclose on Linux). PlatformLoadLibrary answers
 * nullptr when the library cannot be loaded; on Linux it resolves
 * SHELL_LIBRARY_NAME to the module that holds the command set (or, when
 * the environment variable CAPSULE_SHELL_LIBRARY is set, to the library
 * it names). PlatformLibrarySymbol answers nullptr when the library
 * exports no such name; export names are narrow on both systems, the
 * symbol's bytes in the system encoding.
 */
void *		PlatformLoadLibrary(const PlatformText &name);
void *		PlatformLibrarySymbol(void *library, const char *symbol);
void		PlatformFreeLibrary(void *library);

/* The record a library's version export fills (DLLVERSIONINFO). */
struct PlatformDllVersionInfo {
    std::uint32_t size;		/* set to sizeof the record by the caller */
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    std::uint32_t platformId;
};

/* Calls a library's version export, found with PlatformLibrarySymbol,
 * with the record; answers its result (negative: failed). */
long		PlatformCallVersionExport(void *exportProc,
		    PlatformDllVersionInfo *info);
/*
 * The file-version text of a library: on Windows the file-version value
 * of its version resource, on Linux the X.Y[.Z] after ".so." in the name
 * of the file the library resolves to (symbolic links followed). Copied
 * into text (size bytes, at least 1), cut to fit and always
 * zero-terminated. False, with text untouched, when there is none.
 */
bool		PlatformLibraryVersionText(const PlatformText &name,
		    char *text, std::size_t size);

/*
 * The file-system path of a special folder, identified by its shell
 * folder number (CSIDL), as the platform gives it (backslashes on
 * Windows); empty when the folder has none (a virtual folder) or cannot
 * be found. On Windows SHGetSpecialFolderLocation and
 * SHGetPathFromIDListW; on Linux the XDG base and user directories.
 */
PlatformText	PlatformSpecialFolderPath(int folderId);

/*
 * Shell links, the objects that shortcut files are saved from: on
 * Windows the shell's COM object (CoCreateInstance(CLSID_ShellLink) with
 * IShellLinkW for a wide link, IShellLinkA for a narrow one, saved
 * through IPersistFile); on Linux an object of the platform layer that
 * writes the same binary shell-link format. A wide link takes UTF-16
 * text, a narrow one bytes of the ANSI code page (PlatformWideToAnsi);
 * texts end with a zero. The setters answer false when the object
 * refuses the value.
 */
struct PlatformShellLink;
enum PlatformLinkText {
    LINK_PATH, LINK_DESCRIPTION, LINK_ARGUMENTS, LINK_DIRECTORY
};
enum PlatformLinkSave { LINK_SAVED, LINK_NOT_PERSISTENT, LINK_SAVE_FAILED };

/* The new object, or nullptr when it cannot be created. */
PlatformShellLink *PlatformShellLinkCreate(bool wide);
bool		PlatformShellLinkSetText(PlatformShellLink *link,
		    PlatformLinkText which, const char16_t *text);
bool		PlatformShellLinkSetText(PlatformShellLink *link,
		    PlatformLinkText which, const char *text);
bool		PlatformShellLinkSetShowCommand(PlatformShellLink *link,
		    int showCommand);
bool		PlatformShellLinkSetIcon(PlatformShellLink *link,
		    const char16_t *file, int index);
bool		PlatformShellLinkSetIcon(PlatformShellLink *link,
		    const char *file, int index);
/*
 * Saves the object to the file (IPersistFile::Save(path, TRUE) on
 * Windows; on Linux a new file renamed over the old one, which stays as
 * it was when the save fails; a symbolic link is saved through to its
 * target, and an existing file keeps its mode). LINK_NOT_PERSISTENT
 * when the object cannot be saved at all; LINK_SAVE_FAILED with the
 * system's reason.
 */
PlatformLinkSave PlatformShellLinkSave(PlatformShellLink *link,
		    const PlatformText &path, std::string *reason);
void		PlatformShellLinkRelease(PlatformShellLink *link);
/*
 * Converts UTF-16 text into the ANSI code page, for a narrow link
 * (WideCharToMultiByte with CP_ACP on Windows; Linux has no code page of
 * that kind and takes ISO 8859-1, the characters up to U+00FF). False,
 * with nothing converted, when the code page lacks a character: it is
 * never replaced by another.
 */
bool		PlatformWideToAnsi(const std::u16string &text,
		    std::string *out);

class PlatformComScope {
public:
    PlatformComScope() : due(PlatformComInitialize()) {}
    ~PlatformComScope() { if (due) { PlatformComUninitialize(); } }
    PlatformComScope(const PlatformComScope &) = delete;
    PlatformComScope &operator=(const PlatformComScope &) = delete;
private:
    bool due;
};

/* ---- Desktop: drives, GUIDs, recycle bin, shell execute, redirection,
 *      processes ------------------------------------------------------ */

/*
 * Drives. On Windows a drive is a drive root ("C:\"); on Linux every
 * mount point of the mount table but those GLib calls internal to the
 * system is one (a disk or network mount and the root filesystem
 * always), its root name the mount point with a slash appended. PLATFORM_DRIVE_SEPARATOR is the character
 * a root name ends with.
 */
#ifdef _WIN32
inline constexpr char PLATFORM_DRIVE_SEPARATOR = '\\';
#else
inline constexpr char PLATFORM_DRIVE_SEPARATOR = '/';
#endif

/* The kinds of drive, with the values GetDriveTypeW gives them. */
enum PlatformDriveType {
    PLATFORM_DRIVE_UNKNOWN = 0, PLATFORM_DRIVE_NO_ROOT_DIR = 1,
    PLATFORM_DRIVE_REMOVABLE = 2, PLATFORM_DRIVE_FIXED = 3,
    PLATFORM_DRIVE_REMOTE = 4, PLATFORM_DRIVE_CDROM = 5,
    PLATFORM_DRIVE_RAMDISK = 6
};

/*
 * The root names of all drives as the platform lists them: each ended by
 * a NUL, the list ended by an empty name (a second NUL).
 */
PlatformText	PlatformDriveStrings(void);
/* The kind of drive whose root name is given (PLATFORM_DRIVE_NO_ROOT_DIR
 * for a path that is no drive root). */
int		PlatformDriveType(const PlatformText &root);
/*
 * Byte counts of the volume that holds the path: free to the caller
 * (which quotas or reserved blocks can make smaller), total, free.
 * Returns false, leaving the counts alone, when the platform cannot tell.
 */
bool		PlatformDiskSpace(const PlatformText &root,
		    unsigned long long *callerFree, unsigned long long *total,
		    unsigned long long *totalFree);

/*
 * A freshly generated random GUID in its 36-character text form (lower-
 * case hexadecimal digits in groups of 8, 4, 4, 4, 12). Returns false
 * with the platform's reason when none could be made.
 */
bool		PlatformNewGuid(std::string *text, std::string *reason);

/*
 * Moves a file or directory (a normalized path, as Tcl writes it) to the
 * recycle bin: the shell's file operation with undo on Windows (`flags`
 * are its FOF_ flags beside FOF_ALLOWUNDO), the freedesktop.org trash on
 * Linux (which has no dialogs, so `flags` mean nothing there). Returns
 * false with the reason when the path did not go to the bin.
 */
bool		PlatformRecycle(const PlatformText &path, unsigned flags,
		    std::string *reason);

/*
 * Opens a file through the desktop shell. verb is nullptr for the file
 * type's default action, else an ASCII verb; parameters and directory
 * may be nullptr; show is the window show state (an SW_ value). With
 * wait, returns when the process the shell started has ended (at once
 * when the shell started none). On Windows ShellExecuteW or
 * ShellExecuteExW; parameters that the program's command line could not
 * hold are refused. On Linux an executable file is started directly (a
 * bare name found on PATH only, a relative path taken against the
 * directory; the parameters' words, show ignored) and anything else goes
 * to the desktop's default application through GIO; only the open
 * action exists there. Returns false with the system's reason when the
 * shell could not do it.
 */
bool		PlatformShellExecute(const char *verb, const PlatformText &file,
		    const PlatformCommand *parameters,
		    const PlatformText *directory, int show, bool wait,
		    std::string *reason);

/*
 * File-system redirection of a 32-bit program on 64-bit Windows, through
 * the kernel library's entry points looked up at the call. Disabling
 * stores the value that reverting needs. Each answers true only when the
 * entry point exists and succeeded (never on Linux, which has no kernel
 * library of that name unless one is put on the loader's path).
 */
bool		PlatformDisableFsRedirection(void **savedValue);
bool		PlatformRevertFsRedirection(void *savedValue);

/*
 * Starts a command line without any shell and waits for the process to
 * end: on Windows the line is CreateProcessW's (a new process group, no
 * inherited handles); on Linux the first of its words is the program,
 * found and started as execvp finds and starts programs (a script
 * without "#!" by /bin/sh). *exitCode receives the exit code (on Linux
 * 128 plus the signal number for a process a signal ended). Returns
 * false with the system's reason when the process could not be started.
 */
bool		PlatformRunProcess(const PlatformCommand &command,
		    int *exitCode, std::string *reason);

#endif /* CAPSULE_PLATFORM_PLATFORM_H */

/*
 * shell.cpp --
 *
 *	The desktop shell's services on Linux, through GLib and GIO: random
 *	GUIDs, the freedesktop.org trash as the recycle bin (GIO picks the
 *	home trash or the trash directory of the file's own device), and
 *	shell execute: an executable file is started directly, anything
 *	else is opened with the desktop's default application. No shell
 *	ever sees a file name or a parameter.
 */

#include "platform/platform.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "constants.h"
#include "platform/linux/spawn.h"

/*
 * Takes GIO's message out of a failed call's error as the reason.
 */
static void
TakeErrorMessage(GError **error, std::string *reason)
{
    reason->assign(*error != nullptr ? (*error)->message : "");
    g_clear_error(error);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformNewGuid --
 *
 *	A random (version 4) UUID from GLib.
 *
 * Results:
 *	True with the 36-character text.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformNewGuid(std::string *text, std::string *)
{
    gchar *uuid = g_uuid_string_random();
    text->assign(uuid);
    g_free(uuid);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformRecycle --
 *
 *	Moves the file or directory to the trash with g_file_trash. The
 *	shell's dialog flags mean nothing here.
 *
 * Results:
 *	True when it went to the trash; false with GIO's message.
 *
 * Side effects:
 *	Moves the file and writes its trash information file.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformRecycle(const PlatformText &path, unsigned, std::string *reason)
{
    GFile *file = g_file_new_for_path(path.c_str());
    GError *error = nullptr;
    bool ok = g_file_trash(file, nullptr, &error);
    if (!ok) {
	TakeErrorMessage(&error, reason);
    }
    g_object_unref(file);
    return ok;
}

/*
 *----------------------------------------------------------------------
 *
 * AbsoluteAgainst --
 *
 *	A path made absolute against a directory (itself taken against
 *	the current directory when relative), or against the current
 *	directory when none (or an empty one) is given, so that the
 *	program's working directory does not move it.
 *
 * Results:
 *	The absolute path, or an empty string when the current directory
 *	cannot be had.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static std::string
AbsoluteAgainst(const std::string &path, const char *directory)
{
    if (path[0] == '/') {
	return path;
    }
    std::string base;
    if (directory != nullptr && directory[0] == '/') {
	base = directory;
    } else {
	char *cwd = getcwd(nullptr, 0);
	if (cwd == nullptr) {
	    return std::string();
	}
	base = cwd;
	std::free(cwd);
	if (directory != nullptr && directory[0] != '\0') {
	    base = base + "/" + directory;
	}
    }
    return base + "/" + path;
}

/*
 *----------------------------------------------------------------------
 *
 * FindExecutable --
 *
 *	The program a file names, found as execvp finds one: a name
 *	without a slash only in the PATH directories (never in the current
 *	directory, unless PATH names it); a path with a slash is that file,
 *	a relative one taken against the working directory given (where
 *	Windows looks for it too), else the current directory.
 *
 * Results:
 *	The program's absolute path, or empty when the file is no
 *	executable file.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static std::string
FindExecutable(const char *file, const char *directory)
{
    std::string path;
    if (std::strchr(file, '/') == nullptr) {
	/* An entry of PATH that is relative is the caller's. */
	path = FindOnPath(file);
	directory = nullptr;
    } else {
	path = file;
    }
    if (path.empty()) {
	return path;
    }
    path = AbsoluteAgainst(path, directory);
    return (!path.empty() && IsExecutableFile(path)) ? path : std::string();
}

/*
 *----------------------------------------------------------------------
 *
 * StartProgram --
 *
 *	Starts a program with the parameters' words, in the working
 *	directory when one is given; waits for it or leaves it to Tcl's
 *	reaping of detached processes.
 *
 * Results:
 *	True once started (and, with wait, ended); false with the reason
 *	when it could not be started.
 *
 * Side effects:
 *	A process.
 *
 *----------------------------------------------------------------------
 */

static bool
StartProgram(const std::string &program, const PlatformCommand *parameters,
	const PlatformText *directory, bool wait, std::string *reason)
{
    PlatformCommand words{program};
    if (parameters != nullptr) {
	words.insert(words.end(), parameters->begin(), parameters->end());
    }
    std::vector<char *> argv = ArgumentVector(&words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory != nullptr) {
	posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
    }
    pid_t pid;
    int err = SpawnProgram(&pid, program.c_str(), false, &actions,
	    argv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
	reason->assign(Tcl_ErrnoMsg(err));
	return false;
    }
    if (!wait) {
	Tcl_Pid tclPid = (Tcl_Pid) (intptr_t) pid;
	Tcl_DetachPids(1, &tclPid);
	return true;
    }
    int status;
    WaitForChild(pid, &status);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * OpenWithDefaultApplication --
 *
 *	Hands a file (a path, or a URI) to the desktop's default
 *	application for its type through GIO; a relative path is taken
 *	against base, or the current directory when base is nullptr. The
 *	application may be one that is running already, so there is no
 *	process to wait for.
 *
 * Results:
 *	True when GIO launched it; false with GIO's message.
 *
 * Side effects:
 *	Starts or signals an application.
 *
 *----------------------------------------------------------------------
 */

static bool
OpenWithDefaultApplication(const char *file, const char *base,
	std::string *reason)
{
    GFile *target = base != nullptr
	    ? g_file_new_for_commandline_arg_and_cwd(file, base)
	    : g_file_new_for_commandline_arg(file);
    gchar *uri = g_file_get_uri(target);
    GError *error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    if (!ok) {
	TakeErrorMessage(&error, reason);
    }
    g_free(uri);
    g_object_unref(target);
    return ok;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformShellExecute --
 *
 *	The default action and "open" start an executable file directly
 *	and open anything else with its default application; the desktop
 *	has no other verbs. A relative path with a slash is taken against
 *	the working directory given, for a program and a document alike;
 *	a bare name is a program only when found on PATH. The show state
 *	has no meaning here.
 *
 * Results:
 *	True on success; false with the reason.
 *
 * Side effects:
 *	Starts a program; with wait, blocks until a program started
 *	directly has ended.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformShellExecute(const char *verb, const PlatformText &file,
	const PlatformCommand *parameters, const PlatformText *directory, int,
	bool wait, std::string *reason)
{
    if (verb != nullptr && std::strcmp(verb, "open") != 0) {
	reason->assign(SHELL_VERB_UNSUPPORTED_MSG);
	return false;
    }
    const char *path = file.c_str();
    const char *dir = directory != nullptr ? directory->c_str() : nullptr;
    std::string program = FindExecutable(path, dir);
    if (!program.empty()) {
	return StartProgram(program, parameters, directory, wait, reason);
    }
    bool inDirectory = std::strchr(path, '/') != nullptr
	    && dir != nullptr && dir[0] != '\0';
    return OpenWithDefaultApplication(path, inDirectory ? dir : nullptr,
	    reason);
}

/*
 * process.cpp --
 *
 *	Running a command line as a process on Linux, without a shell: the
 *	line comes as its words (split by the start-up's narrow command-line
 *	rules, the rules a Windows program's command line is split by), the
 *	program is found and started as execvp finds and starts it (a
 *	script without "#!" by /bin/sh) and waited for. The argument
 *	vector, the start and the wait serve shell execute too (spawn.h).
 */

#include "platform/platform.h"

#include <paths.h>
#include <spawn.h>
#include <sys/stat.h>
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

extern char **environ;

/*
 *----------------------------------------------------------------------
 *
 * ArgumentVector --
 *
 *	The argument vector of words, ended by a NULL, for posix_spawn.
 *
 * Results:
 *	Pointers into the words, which must outlive it.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::vector<char *>
ArgumentVector(PlatformCommand *words)
{
    std::vector<char *> argv;
    argv.reserve(words->size() + 1);
    for (std::string &word : *words) {
	argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    return argv;
}

/*
 *----------------------------------------------------------------------
 *
 * WaitForChild --
 *
 *	waitpid, retried while a signal interrupts it.
 *
 * Results:
 *	waitpid's result (-1 with errno on failure).
 *
 * Side effects:
 *	Reaps the child.
 *
 *----------------------------------------------------------------------
 */

pid_t
WaitForChild(pid_t pid, int *status)
{
    pid_t result;
    do {
	result = waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * IsExecutableFile --
 *
 *	Whether the path names a regular file the caller may execute.
 *
 *----------------------------------------------------------------------
 */

bool
IsExecutableFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
	    && access(path.c_str(), X_OK) == 0;
}

/*
 *----------------------------------------------------------------------
 *
 * FindOnPath --
 *
 *	Looks a name up in the PATH directories, in their order; without
 *	PATH, in the directories execvp then searches.
 *
 * Results:
 *	The path of the first regular file of that name the caller may
 *	execute, or an empty string.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
FindOnPath(const char *name)
{
    const char *search = std::getenv("PATH");
    std::string dirs = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
	std::size_t end = dirs.find(':', start);
	std::string dir = dirs.substr(start, end == std::string::npos
		? std::string::npos : end - start);
	std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
	if (IsExecutableFile(path)) {
	    return path;
	}
	if (end == std::string::npos) {
	    return std::string();
	}
	start = end + 1;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * SpawnProgram --
 *
 *	posix_spawnp or posix_spawn; on ENOEXEC, which they answer for a
 *	file the kernel cannot start, the file found (the one the first
 *	call tried) is handed to /bin/sh, as execvp and Tcl's exec do.
 *
 * Results:
 *	0 with *pid, or the error number of the start.
 *
 * Side effects:
 *	A process.
 *
 *----------------------------------------------------------------------
 */

int
SpawnProgram(pid_t *pid, const char *program, bool search,
	const posix_spawn_file_actions_t *actions, char *const argv[])
{
    int err = search
	    ? posix_spawnp(pid, program, actions, nullptr, argv, environ)
	    : posix_spawn(pid, program, actions, nullptr, argv, environ);
    if (err != ENOEXEC) {
	return err;
    }
    std::string path = (search && std::strchr(program, '/') == nullptr)
	    ? FindOnPath(program) : std::string(program);
    if (path.empty()) {
	return err;
    }
    std::string shell = _PATH_BSHELL;
    std::vector<char *> shellArgv = {&shell[0], &path[0]};
    for (std::size_t i = 1; argv[i] != nullptr; i++) {
	shellArgv.push_back(argv[i]);
    }
    shellArgv.push_back(nullptr);
    return posix_spawn(pid, shell.c_str(), actions, nullptr,
	    shellArgv.data(), environ);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformRunProcess --
 *
 *	Starts the command's first word with the others as arguments (the
 *	process inherits the environment and the standard channels) and
 *	waits for it.
 *
 * Results:
 *	True with the exit code, or 128 plus the signal number when a
 *	signal ended the process; false with the reason when the line
 *	names no program or the program cannot be started.
 *
 * Side effects:
 *	Whatever the process does; blocks until it ends.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformRunProcess(const PlatformCommand &command, int *exitCode,
	std::string *reason)
{
    if (command.empty()) {
	reason->assign(PROCESS_NO_PROGRAM_MSG);
	return false;
    }
    PlatformCommand words = command;
    std::vector<char *> argv = ArgumentVector(&words);

    pid_t pid;
    int err = SpawnProgram(&pid, argv[0], true, nullptr, argv.data());
    if (err != 0) {
	reason->assign(Tcl_ErrnoMsg(err));
	return false;
    }

    int status;
    if (WaitForChild(pid, &status) < 0) {
	reason->assign(Tcl_ErrnoMsg(errno));
	return false;
    }
    *exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	    : WEXITSTATUS(status);
    return true;
}

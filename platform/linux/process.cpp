/*
 * process.cpp --
 *
 *	Running a command line as a process on Linux, without a shell: the
 *	line is split into words by the start-up's narrow command-line
 *	rules (the rules a Windows program's command line is split by), the
 *	program is found as execvp finds it, and the process is started
 *	with posix_spawnp and waited for.
 */

#include "platform/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "constants.h"
#include "startup/cmdline.h"

extern char **environ;

/*
 *----------------------------------------------------------------------
 *
 * PlatformRunProcess --
 *
 *	Splits the command line, starts its first word with the others as
 *	arguments (the process inherits the environment and the standard
 *	channels) and waits for it.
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
PlatformRunProcess(const char *commandLine, int *exitCode,
	std::string *reason)
{
    std::size_t slotCount = AnsiArgvSlotCount(commandLine);
    std::vector<char *> argv(slotCount);
    std::vector<char> area(std::strlen(commandLine) + 1);
    int argc = SplitAnsiCommandLineInto(commandLine, argv.data(), slotCount,
	    area.data());
    if (argc == 0) {
	reason->assign(PROCESS_NO_PROGRAM_MSG);
	return false;
    }

    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(),
	    environ);
    if (err != 0) {
	reason->assign(Tcl_ErrnoMsg(err));
	return false;
    }

    int status;
    while (waitpid(pid, &status, 0) < 0) {
	if (errno != EINTR) {
	    reason->assign(Tcl_ErrnoMsg(errno));
	    return false;
	}
    }
    *exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status)
	    : WEXITSTATUS(status);
    return true;
}

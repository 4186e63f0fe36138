/*
 * process.cpp --
 *
 *	Running a command line as a process on Linux, without a shell: the
 *	line is split into words by the start-up's narrow command-line
 *	rules (the rules a Windows program's command line is split by), the
 *	program is found as execvp finds it, and the process is started
 *	with posix_spawnp and waited for. The splitting and the wait serve
 *	shell execute too (spawn.h).
 */

#include "platform/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "constants.h"
#include "platform/linux/spawn.h"
#include "startup/cmdline.h"

extern char **environ;

/*
 *----------------------------------------------------------------------
 *
 * SplitCommandWords --
 *
 *	Splits a command line by the narrow command-line rules into an
 *	argument vector, behind `lead` slots left for the caller.
 *
 * Results:
 *	The number of words split from the line.
 *
 * Side effects:
 *	Fills *words.
 *
 *----------------------------------------------------------------------
 */

int
SplitCommandWords(const char *line, std::size_t lead, CommandWords *words)
{
    std::size_t slotCount = AnsiArgvSlotCount(line);
    words->argv.assign(lead + slotCount, nullptr);
    words->area.assign(std::strlen(line) + 1, '\0');
    return SplitAnsiCommandLineInto(line, words->argv.data() + lead,
	    slotCount, words->area.data());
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
    CommandWords words;
    if (SplitCommandWords(commandLine, 0, &words) == 0) {
	reason->assign(PROCESS_NO_PROGRAM_MSG);
	return false;
    }

    pid_t pid;
    int err = posix_spawnp(&pid, words.argv[0], nullptr, nullptr,
	    words.argv.data(), environ);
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

/*
 * spawn.h --
 *
 *	What the Linux process command and shell execute share: the
 *	argument vector of a command's words, the search of PATH and the
 *	start of a program as execvp does them, and the wait for a child.
 */

#ifndef CAPSULE_PLATFORM_LINUX_SPAWN_H
#define CAPSULE_PLATFORM_LINUX_SPAWN_H

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/platform.h"

/* The argument vector of the words (pointers into them), ended by a
 * NULL, as posix_spawn takes it. */
std::vector<char *> ArgumentVector(PlatformCommand *words);

/* waitpid for the child, retried when a signal interrupts it; returns
 * waitpid's result. */
pid_t	WaitForChild(pid_t pid, int *status);

/* Whether the path names a regular file the caller may execute. */
bool	IsExecutableFile(const std::string &path);

/*
 * The first executable regular file of that name in the PATH directories
 * (an empty entry is the current directory), as execvp looks for a name
 * without a slash; the path as found there, or empty when there is none.
 */
std::string FindOnPath(const char *name);

/*
 * Starts a program as execvp would: posix_spawnp of the name when search
 * is set (posix_spawn of the path otherwise), and when the system cannot
 * start the file itself (ENOEXEC: a script without a "#!" line) that
 * file run by /bin/sh with the same arguments. argv[0] is the program's
 * own name for it. Returns 0 with *pid set, or the error number.
 */
int	SpawnProgram(pid_t *pid, const char *program, bool search,
	    const posix_spawn_file_actions_t *actions, char *const argv[]);

#endif /* CAPSULE_PLATFORM_LINUX_SPAWN_H */

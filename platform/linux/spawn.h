/*
 * spawn.h --
 *
 *	What the Linux process command and shell execute share: a command
 *	line split into an argument vector by the start-up's narrow rules,
 *	and the wait for a child.
 */

#ifndef CAPSULE_PLATFORM_LINUX_SPAWN_H
#define CAPSULE_PLATFORM_LINUX_SPAWN_H

#include <sys/types.h>

#include <cstddef>
#include <vector>

/* An argument vector and the characters its words point into. */
struct CommandWords {
    std::vector<char *> argv;
    std::vector<char> area;
};

/*
 * Splits line into words->argv after `lead` empty slots (for words the
 * caller puts in front); argv ends with a NULL. Returns the number of
 * words split from the line.
 */
int	SplitCommandWords(const char *line, std::size_t lead,
	    CommandWords *words);

/* waitpid for the child, retried when a signal interrupts it; returns
 * waitpid's result. */
pid_t	WaitForChild(pid_t pid, int *status);

#endif /* CAPSULE_PLATFORM_LINUX_SPAWN_H */

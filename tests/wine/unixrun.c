/*
 * unixrun.c --
 *
 *	Starts a Linux program from inside Wine: Wine's CreateProcess runs a
 *	program named by its Linux path as a Linux process. Its standard
 *	channels are not those of this process, so callers redirect its
 *	output into a file themselves (e.g. through /bin/sh -c).
 *
 *	    unixrun.exe /LINUX/PROGRAM ARG ...
 *
 *	The rest of the command line, after this program's own word, is
 *	handed on unchanged. Wine's handle of a Linux process does not tell
 *	when it ends: callers wait for a sign of their own (a file renamed
 *	into place). Exits with 0, or 127 when the program could not be
 *	started.
 */

#include <windows.h>
#include <stdio.h>
#include <string.h>

int
main(void)
{
    char *line = GetCommandLineA();
    if (*line == '"') {
	line = strchr(line + 1, '"');
	line = line != NULL ? line + 1 : "";
    } else {
	while (*line != '\0' && *line != ' ' && *line != '\t') {
	    line++;
	}
    }
    while (*line == ' ' || *line == '\t') {
	line++;
    }
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL,
	    &startup, &process)) {
	fprintf(stderr, "unixrun: cannot start %s: error %lu\n", line,
		(unsigned long) GetLastError());
	return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

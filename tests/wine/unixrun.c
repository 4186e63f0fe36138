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
 *	handed on unchanged (in UTF-16, so that text beyond the code page
 *	arrives). Wine's handle of a Linux process does not tell
 *	when it ends: callers wait for a sign of their own (a file renamed
 *	into place). Exits with 0, or 127 when the program could not be
 *	started.
 */

#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

int
main(void)
{
    WCHAR *line = GetCommandLineW();
    if (*line == L'"') {
	line = wcschr(line + 1, L'"');
	line = line != NULL ? line + 1 : L"";
    } else {
	while (*line != L'\0' && *line != L' ' && *line != L'\t') {
	    line++;
	}
    }
    while (*line == L' ' || *line == L'\t') {
	line++;
    }
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL,
	    &startup, &process)) {
	fprintf(stderr, "unixrun: cannot start %ls: error %lu\n", line,
		(unsigned long) GetLastError());
	return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

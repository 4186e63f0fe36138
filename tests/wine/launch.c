/*
 * launch.c --
 *
 *	Runs one Windows program many times with exact command lines, inside
 *	one Wine session: starting a process from a running Windows process
 *	is much cheaper under Wine than starting Wine again, and only
 *	CreateProcessW passes a command line through unchanged.
 *
 *	launch.exe LIST RESULTS
 *
 *	LIST holds one run a line: a case name, the program's path and the
 *	command line, separated by blanks, the last two as hexadecimal
 *	UTF-8 (so that any command line, blanks, quotes and line ends
 *	included, passes). The command line is given whole to
 *	CreateProcessW. Each child gets the environment variable
 *	CAPSULE_TEST_CASE set to its case name. RESULTS receives one line
 *	"CASE EXITCODE" a child, written as each child ends; a child still
 *	running after the time limit is ended and reported with exit code
 *	-1, one that cannot be started with -2.
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHILD_TIMEOUT_MS 60000

static wchar_t *
Widen(const char *utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
    wchar_t *w = (wchar_t *) malloc(sizeof(wchar_t) * (size_t) (n > 0 ? n : 1));
    if (n <= 0 || MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w, n) <= 0) {
	w[0] = 0;
    }
    return w;
}

/*
 * Decodes hexadecimal text in place; returns NULL when it is not valid.
 */

static char *
Unhex(char *hex)
{
    size_t n = strlen(hex);
    if (n % 2 != 0) {
	return NULL;
    }
    for (size_t i = 0; i < n / 2; i++) {
	unsigned int byte;
	if (sscanf(hex + 2 * i, "%2x", &byte) != 1) {
	    return NULL;
	}
	hex[i] = (char) byte;
    }
    hex[n / 2] = 0;
    return hex;
}

int
main(int argc, char **argv)
{
    if (argc != 3) {
	fprintf(stderr, "usage: launch LIST RESULTS\n");
	return 2;
    }
    FILE *list = fopen(argv[1], "rb");
    FILE *results = fopen(argv[2], "wb");
    if (list == NULL || results == NULL) {
	fprintf(stderr, "launch: cannot open %s or %s\n", argv[1], argv[2]);
	return 2;
    }
    static char line[65536];
    while (fgets(line, sizeof line, list) != NULL) {
	char *caseName = strtok(line, " \r\n");
	char *program = strtok(NULL, " \r\n");
	char *cmdLine = strtok(NULL, " \r\n");
	if (caseName == NULL) {
	    continue;
	}
	if (program == NULL || Unhex(program) == NULL
		|| (cmdLine != NULL && Unhex(cmdLine) == NULL)) {
	    fprintf(stderr, "launch: bad line for case %s\n", caseName);
	    return 2;
	}
	wchar_t *wProgram = Widen(program);
	wchar_t *wCmdLine = Widen(cmdLine != NULL ? cmdLine : "");
	wchar_t *wCase = Widen(caseName);
	SetEnvironmentVariableW(L"CAPSULE_TEST_CASE", wCase);
	STARTUPINFOW si;
	PROCESS_INFORMATION pi;
	memset(&si, 0, sizeof si);
	si.cb = sizeof si;
	long code;
	if (!CreateProcessW(wProgram, wCmdLine, NULL, NULL, FALSE, 0, NULL,
		NULL, &si, &pi)) {
	    code = -2;
	} else {
	    DWORD exitCode = 0;
	    if (WaitForSingleObject(pi.hProcess, CHILD_TIMEOUT_MS)
		    != WAIT_OBJECT_0) {
		TerminateProcess(pi.hProcess, 255);
		code = -1;
	    } else {
		GetExitCodeProcess(pi.hProcess, &exitCode);
		code = (long) exitCode;
	    }
	    CloseHandle(pi.hThread);
	    CloseHandle(pi.hProcess);
	}
	fprintf(results, "%s %ld\n", caseName, code);
	fflush(results);
	free(wProgram);
	free(wCmdLine);
	free(wCase);
    }
    fclose(results);
    return 0;
}

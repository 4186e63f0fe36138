/*
 * dismiss.c --
 *
 *	Closes the first message box that a process shows, as a user who
 *	presses its default button would, so that a test can make a call
 *	that shows one without the run stopping there:
 *
 *	    dismiss.exe PID SECONDS
 *
 *	Looks every 100 ms, for up to SECONDS, for a visible dialog window
 *	(class "#32770") of the process PID and sends it the command of its
 *	OK button. Exits with 0 once it closed one, 1 when none came.
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static DWORD targetPid;
static HWND found;

static BOOL CALLBACK
Visit(HWND window, LPARAM unused)
{
    DWORD pid = 0;
    WCHAR name[16];
    (void) unused;
    GetWindowThreadProcessId(window, &pid);
    if (pid == targetPid && IsWindowVisible(window)
	    && GetClassNameW(window, name, 16) > 0
	    && lstrcmpW(name, L"#32770") == 0) {
	found = window;
	return FALSE;
    }
    return TRUE;
}

int
main(int argc, char **argv)
{
    if (argc != 3) {
	fprintf(stderr, "usage: dismiss PID SECONDS\n");
	return 2;
    }
    targetPid = (DWORD) strtoul(argv[1], NULL, 0);
    int rounds = atoi(argv[2]) * 10;
    for (int i = 0; i < rounds; i++) {
	found = NULL;
	EnumWindows(Visit, 0);
	if (found != NULL) {
	    PostMessageW(found, WM_COMMAND, IDOK, 0);
	    return 0;
	}
	Sleep(100);
    }
    return 1;
}

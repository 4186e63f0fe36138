/*
 * process.cpp --
 *
 *	Running a command line as a process on Windows: the line is
 *	CreateProcessW's command line (no application name, no command
 *	shell), so its first word is the program and the rest its
 *	arguments.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "platform/platform.h"

#include <string>
#include <vector>

#include "platform/windows/message.h"

/*
 *----------------------------------------------------------------------
 *
 * PlatformRunProcess --
 *
 *	Starts the command line in a new process group without inherited
 *	handles, waits for it without a time limit and closes its handles.
 *
 * Results:
 *	True with the exit code; false with the system's reason when the
 *	process cannot be started.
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
    /* CreateProcessW may write into its command line. */
    std::vector<wchar_t> line(command.c_str(),
	    command.c_str() + command.size() + 1);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
	    CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
	reason->assign(WindowsErrorMessage(GetLastError()));
	return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *exitCode = (int) code;
    return true;
}

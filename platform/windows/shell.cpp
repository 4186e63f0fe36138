/*
 * shell.cpp --
 *
 *	The desktop shell's services on Windows: GUIDs from COM in the RPC
 *	text form, the recycle bin through the shell's file operation with
 *	undo, and shell execute; names and parameters go to the wide entry
 *	points.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>
#include <objbase.h>
#include <rpc.h>
#include <shellapi.h>

#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "constants.h"
#include "platform/windows/message.h"

/* The path buffer of the file operation: one path of at most 259
 * characters and the two zero characters that end the list of names. */
static constexpr std::size_t RECYCLE_BUFFER_SIZE = 261;

/* The most characters a command line holds with its zero (CreateProcess
 * takes no more); the shell's for a program is "FILE" PARAMETERS. */
static constexpr std::size_t COMMAND_LINE_MAX = 32767;

/*
 *----------------------------------------------------------------------
 *
 * PlatformNewGuid --
 *
 *	CoCreateGuid, then UuidToStringA (COM need not be initialised for
 *	either).
 *
 * Results:
 *	True with the text; false with the HRESULT or RPC status when
 *	either call fails.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformNewGuid(std::string *text, std::string *reason)
{
    GUID guid;
    char code[32];
    HRESULT hr = CoCreateGuid(&guid);
    if (FAILED(hr)) {
	std::snprintf(code, sizeof(code), "HRESULT 0x%08lX", (unsigned long) hr);
	reason->assign(code);
	return false;
    }
    RPC_CSTR string = nullptr;
    RPC_STATUS status = UuidToStringA(&guid, &string);
    if (status != RPC_S_OK || string == nullptr) {
	std::snprintf(code, sizeof(code), "RPC status %ld", (long) status);
	reason->assign(code);
	return false;
    }
    text->assign(reinterpret_cast<const char *>(string));
    RpcStringFreeA(&string);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformRecycle --
 *
 *	Deletes the path with SHFileOperationW and FOF_ALLOWUNDO plus the
 *	given flags. The path is copied into the operation's zero-filled
 *	buffer with its slashes turned into backslashes; a path the buffer
 *	cannot hold is refused, never cut (a cut path could name a parent
 *	directory).
 *
 * Results:
 *	True when the operation succeeded and was not aborted; false with
 *	the reason otherwise.
 *
 * Side effects:
 *	The file or directory goes to the recycle bin.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformRecycle(const PlatformText &path, unsigned flags,
	std::string *reason)
{
    std::size_t length = path.size();
    if (length > RECYCLE_BUFFER_SIZE - 2) {
	reason->assign(RECYCLE_TOO_LONG_MSG);
	return false;
    }
    wchar_t buffer[RECYCLE_BUFFER_SIZE] = {0};
    for (std::size_t i = 0; i < length; i++) {
	buffer[i] = (path[i] == L'/') ? L'\\' : path[i];
    }

    SHFILEOPSTRUCTW op;
    std::memset(&op, 0, sizeof(op));
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = buffer;
    op.pTo = nullptr;
    op.fFlags = (FILEOP_FLAGS) (FOF_ALLOWUNDO | flags);
    int result = SHFileOperationW(&op);
    if (result != 0) {
	char code[64];
	std::snprintf(code, sizeof(code),
		"the shell's file operation failed with code 0x%X", result);
	reason->assign(code);
	return false;
    }
    if (op.fAnyOperationsAborted) {
	reason->assign("the shell's file operation was aborted");
	return false;
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * ShellExecuteErrorMessage --
 *
 *	The text for a failure value of ShellExecuteW (32 or less), the
 *	SE_ERR_ code that ShellExecuteExW leaves in hInstApp too: the
 *	system's text for the values that are Windows error codes, the
 *	shell's own meaning for the others.
 *
 *----------------------------------------------------------------------
 */

static std::string
ShellExecuteErrorMessage(INT_PTR code)
{
    switch (code) {
    case 0: return "the system is out of memory or resources";
    case SE_ERR_SHARE: return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE:
	return "the file name association is incomplete or invalid";
    case SE_ERR_DDETIMEOUT: return "the DDE transaction timed out";
    case SE_ERR_DDEFAIL: return "the DDE transaction failed";
    case SE_ERR_DDEBUSY: return "the DDE server is busy";
    case SE_ERR_NOASSOC: return "no application is associated with the file";
    case SE_ERR_DLLNOTFOUND: return "a library the shell needs was not found";
    default: return WindowsErrorMessage((DWORD) code);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ShellExecuteExFailure --
 *
 *	The reason a ShellExecuteExW call failed: the shell's own code in
 *	hInstApp, else the error the call left (error is GetLastError's
 *	value right after it: once the shell has shown its message box the
 *	error can be 0).
 *
 *----------------------------------------------------------------------
 */

static std::string
ShellExecuteExFailure(INT_PTR code, DWORD error)
{
    if (code > 0 && code <= 32) {
	return ShellExecuteErrorMessage(code);
    }
    if (error != 0) {
	return WindowsErrorMessage(error);
    }
    return SHELL_EXECUTE_NO_REASON_MSG;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformShellExecute --
 *
 *	Not waiting: ShellExecuteW, whose value above 32 is success.
 *	Waiting: ShellExecuteExW asked to keep the process handle; when it
 *	gives one, waits for the process without a time limit and closes
 *	the handle. Parameters that would make the program's command line
 *	longer than a command line can be are refused before the call: the
 *	shell would cut them. The caller has initialised COM.
 *
 * Results:
 *	True on success; false with the reason.
 *
 * Side effects:
 *	Starts a program or hands the file to one; the shell shows its own
 *	message box when it cannot.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformShellExecute(const char *verb, const PlatformText &file,
	const PlatformCommand *parameters, const PlatformText *directory,
	int show, bool wait, std::string *reason)
{
    /* Two quotes around the file, a blank and the zero. */
    if (parameters != nullptr
	    && file.size() + parameters->size() + 4 > COMMAND_LINE_MAX) {
	reason->assign(SHELL_EXECUTE_TOO_LONG_MSG);
	return false;
    }
    PlatformText verbText = verb != nullptr ? PlatformAsciiText(verb)
	    : PlatformText();
    const wchar_t *verbW = verb != nullptr ? verbText.c_str() : nullptr;
    const wchar_t *parametersW = parameters != nullptr ? parameters->c_str()
	    : nullptr;
    const wchar_t *directoryW = directory != nullptr ? directory->c_str()
	    : nullptr;

    if (!wait) {
	INT_PTR result = (INT_PTR) ShellExecuteW(nullptr, verbW,
		file.c_str(), parametersW, directoryW, show);
	if (result <= 32) {
	    reason->assign(ShellExecuteErrorMessage(result));
	    return false;
	}
	return true;
    }

    SHELLEXECUTEINFOW info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = verbW;
    info.lpFile = file.c_str();
    info.lpParameters = parametersW;
    info.lpDirectory = directoryW;
    info.nShow = show;
    if (!ShellExecuteExW(&info)) {
	DWORD error = GetLastError();
	reason->assign(ShellExecuteExFailure((INT_PTR) info.hInstApp, error));
	return false;
    }
    if (info.hProcess != nullptr) {
	WaitForSingleObject(info.hProcess, INFINITE);
	CloseHandle(info.hProcess);
    }
    return true;
}

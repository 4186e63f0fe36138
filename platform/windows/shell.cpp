/*
 * shell.cpp --
 *
 *	The desktop shell's services on Windows: GUIDs from COM in the RPC
 *	text form, and the recycle bin through the shell's file operation
 *	with undo.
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

/* The path buffer of the file operation: one path of at most 259
 * characters and the two zero bytes that end the list of names. */
static constexpr std::size_t RECYCLE_BUFFER_SIZE = 261;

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
 *	Deletes the path with SHFileOperationA and FOF_ALLOWUNDO plus the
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
PlatformRecycle(const char *path, unsigned flags, std::string *reason)
{
    std::size_t length = std::strlen(path);
    if (length > RECYCLE_BUFFER_SIZE - 2) {
	reason->assign(RECYCLE_TOO_LONG_MSG);
	return false;
    }
    char buffer[RECYCLE_BUFFER_SIZE] = {0};
    for (std::size_t i = 0; i < length; i++) {
	buffer[i] = (path[i] == '/') ? '\\' : path[i];
    }

    SHFILEOPSTRUCTA op;
    std::memset(&op, 0, sizeof(op));
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = buffer;
    op.pTo = nullptr;
    op.fFlags = (FILEOP_FLAGS) (FOF_ALLOWUNDO | flags);
    int result = SHFileOperationA(&op);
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

/*
 * redirection.cpp --
 *
 *	The file-system redirection switch of a 32-bit program on 64-bit
 *	Windows. The entry points are looked up in the kernel library at
 *	every call: older and 32-bit systems lack them.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "platform/platform.h"

#include "constants.h"

typedef BOOL (WINAPI *DisableRedirectionProc)(PVOID *oldValue);
typedef BOOL (WINAPI *RevertRedirectionProc)(PVOID oldValue);

/*
 *----------------------------------------------------------------------
 *
 * CallKernelEntry --
 *
 *	Loads the kernel library, looks up an entry point and calls it
 *	through the given caller, then releases the library.
 *
 * Results:
 *	The entry point's answer; false when the library or the entry
 *	point is missing.
 *
 * Side effects:
 *	Whatever the entry point does.
 *
 *----------------------------------------------------------------------
 */

template <typename Call>
static bool
CallKernelEntry(const char *name, Call call)
{
    HMODULE library = LoadLibraryA(KERNEL_LIBRARY_NAME);
    if (library == nullptr) {
	return false;
    }
    bool answer = false;
    FARPROC entry = GetProcAddress(library, name);
    if (entry != nullptr) {
	answer = call(entry);
    }
    FreeLibrary(library);
    return answer;
}

bool
PlatformDisableFsRedirection(void **savedValue)
{
    return CallKernelEntry(FS_REDIRECTION_DISABLE_ENTRY, [&](FARPROC entry) {
	return reinterpret_cast<DisableRedirectionProc>(
		reinterpret_cast<void *>(entry))(savedValue) != FALSE;
    });
}

bool
PlatformRevertFsRedirection(void *savedValue)
{
    return CallKernelEntry(FS_REDIRECTION_REVERT_ENTRY, [&](FARPROC entry) {
	return reinterpret_cast<RevertRedirectionProc>(
		reinterpret_cast<void *>(entry))(savedValue) != FALSE;
    });
}

/*
 * redirection.cpp --
 *
 *	The file-system redirection switch on Linux: looked up, as on
 *	Windows, in a library named like the Windows kernel library. Linux
 *	has none, so both calls answer false unless such a library is on
 *	the loader's search path.
 */

#include "platform/platform.h"

#include <dlfcn.h>

#include "constants.h"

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
    void *library = dlopen(KERNEL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
	return false;
    }
    bool answer = false;
    void *entry = dlsym(library, name);
    if (entry != nullptr) {
	answer = call(entry);
    }
    dlclose(library);
    return answer;
}

bool
PlatformDisableFsRedirection(void **savedValue)
{
    return CallKernelEntry(FS_REDIRECTION_DISABLE_ENTRY, [&](void *entry) {
	return reinterpret_cast<int (*)(void **)>(entry)(savedValue) != 0;
    });
}

bool
PlatformRevertFsRedirection(void *savedValue)
{
    return CallKernelEntry(FS_REDIRECTION_REVERT_ENTRY, [&](void *entry) {
	return reinterpret_cast<int (*)(void *)>(entry)(savedValue) != 0;
    });
}

/*
 * com.cpp --
 *
 *	COM initialisation for one command on the calling thread.
 */

#include <windows.h>
#include <objbase.h>

#include "platform/platform.h"

/*
 *----------------------------------------------------------------------
 *
 * PlatformComInitialize --
 *
 *	Initialises COM on the calling thread (CoInitialize).
 *
 * Results:
 *	True when CoInitialize succeeded (S_OK, or S_FALSE when the thread
 *	already had COM), so that one CoUninitialize is due; false when it
 *	failed (RPC_E_CHANGED_MODE, out of memory), when none must follow.
 *
 * Side effects:
 *	COM's per-thread reference count.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformComInitialize(void)
{
    HRESULT result = CoInitialize(NULL);
    return result == S_OK || result == S_FALSE;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformComUninitialize --
 *
 *	Undoes one successful PlatformComInitialize (CoUninitialize).
 *
 *----------------------------------------------------------------------
 */

void
PlatformComUninitialize(void)
{
    CoUninitialize();
}

/*
 * drives.cpp --
 *
 *	Drives on Windows: the logical drive strings, the drive type and the
 *	disk's free and total bytes, as the kernel reports them.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "platform/platform.h"

#include <string>

/*
 *----------------------------------------------------------------------
 *
 * PlatformDriveStrings --
 *
 *	GetLogicalDriveStringsA's buffer: asked first for its size n, then
 *	filled into n + 2 zeroed bytes, so the list is ended by an empty
 *	name even when the second call finds less.
 *
 * Results:
 *	The root names ("C:\"), each ended by a NUL, then a NUL.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
PlatformDriveStrings(void)
{
    DWORD n = GetLogicalDriveStringsA(0, nullptr);
    std::string buffer((std::size_t) n + 2, '\0');
    GetLogicalDriveStringsA(n + 2, &buffer[0]);
    return buffer;
}

int
PlatformDriveType(const char *root)
{
    return (int) GetDriveTypeA(root);
}

bool
PlatformDiskSpace(const char *root, unsigned long long *callerFree,
	unsigned long long *total, unsigned long long *totalFree)
{
    ULARGE_INTEGER caller, all, free;
    if (!GetDiskFreeSpaceExA(root, &caller, &all, &free)) {
	return false;
    }
    *callerFree = caller.QuadPart;
    *total = all.QuadPart;
    *totalFree = free.QuadPart;
    return true;
}

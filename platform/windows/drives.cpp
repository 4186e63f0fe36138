/*
 * drives.cpp --
 *
 *	Drives on Windows: the logical drive strings, the drive type and the
 *	disk's free and total bytes, as the kernel reports them (the wide
 *	entry points, so that a path beyond the code page names the
 *	directory it says).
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
 *	GetLogicalDriveStringsW's buffer: asked first for its size n, then
 *	filled into n + 2 zeroed characters, so the list is ended by an
 *	empty name even when the second call finds less.
 *
 * Results:
 *	The root names ("C:\"), each ended by a NUL, then a NUL.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

PlatformText
PlatformDriveStrings(void)
{
    DWORD n = GetLogicalDriveStringsW(0, nullptr);
    PlatformText buffer((std::size_t) n + 2, L'\0');
    GetLogicalDriveStringsW(n + 2, &buffer[0]);
    return buffer;
}

int
PlatformDriveType(const PlatformText &root)
{
    return (int) GetDriveTypeW(root.c_str());
}

bool
PlatformDiskSpace(const PlatformText &root, unsigned long long *callerFree,
	unsigned long long *total, unsigned long long *totalFree)
{
    ULARGE_INTEGER caller, all, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &caller, &all, &free)) {
	return false;
    }
    *callerFree = caller.QuadPart;
    *total = all.QuadPart;
    *totalFree = free.QuadPart;
    return true;
}

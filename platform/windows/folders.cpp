/*
 * folders.cpp --
 *
 *	Special folders on Windows: the shell's item list of the folder
 *	(SHGetSpecialFolderLocation) and its file-system path
 *	(SHGetPathFromIDListA), in the ANSI code page.
 */

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/platform.h"

std::string
PlatformSpecialFolderPath(int folderId)
{
    char path[MAX_PATH] = {};
    LPITEMIDLIST list = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(NULL, folderId, &list))) {
	if (!SHGetPathFromIDListA(list, path)) {
	    path[0] = '\0';
	}
	CoTaskMemFree(list);
    }
    return std::string(path);
}

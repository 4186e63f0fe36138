/*
 * folders.cpp --
 *
 *	Special folders on Windows: the shell's item list of the folder
 *	(SHGetSpecialFolderLocation) and its file-system path
 *	(SHGetPathFromIDListW), in UTF-16.
 */

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/platform.h"

PlatformText
PlatformSpecialFolderPath(int folderId)
{
    wchar_t path[MAX_PATH] = {};
    LPITEMIDLIST list = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(NULL, folderId, &list))) {
	if (!SHGetPathFromIDListW(list, path)) {
	    path[0] = L'\0';
	}
	CoTaskMemFree(list);
    }
    return PlatformText(path);
}

/*
 * probe.cpp --
 *
 *	Dynamic libraries for the library probe: LoadLibraryA,
 *	GetProcAddress and FreeLibrary, a library's DllGetVersion export,
 *	and the file-version text of its version resource
 *	(GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA).
 */

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "constants.h"
#include "platform/platform.h"

/* DLLVERSIONINFO as Windows' shlwapi.h has it: five 32-bit fields. */
static_assert(sizeof(PlatformDllVersionInfo) == 20,
	"the record a DllGetVersion export fills");

typedef HRESULT (CALLBACK *VersionExportProc)(PlatformDllVersionInfo *);

void *
PlatformLoadLibrary(const char *name)
{
    return reinterpret_cast<void *>(LoadLibraryA(name));
}

void *
PlatformLibrarySymbol(void *library, const char *symbol)
{
    return reinterpret_cast<void *>(
	    GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void
PlatformFreeLibrary(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

long
PlatformCallVersionExport(void *exportProc, PlatformDllVersionInfo *info)
{
    VersionExportProc proc = reinterpret_cast<VersionExportProc>(exportProc);
    return proc(info);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformLibraryVersionText --
 *
 *	See platform.h: the value DLL_VERSION_VALUE_PATH of the library's
 *	version resource, read into a block taken with malloc and copied
 *	out before the block is freed.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformLibraryVersionText(const char *name, char *text, std::size_t size)
{
    DWORD handle = 0;
    DWORD blockSize = GetFileVersionInfoSizeA(name, &handle);
    if (blockSize == 0) {
	return false;
    }
    void *block = std::malloc(blockSize);
    if (block == nullptr) {
	return false;
    }
    bool found = false;
    char *value = nullptr;
    UINT valueLength = 0;
    if (GetFileVersionInfoA(name, handle, blockSize, block)
	    && VerQueryValueA(block, DLL_VERSION_VALUE_PATH,
		    reinterpret_cast<void **>(&value), &valueLength)
	    && value != nullptr) {
	std::size_t n = strnlen(value, valueLength);
	if (n > size - 1) {
	    n = size - 1;
	}
	std::memcpy(text, value, n);
	text[n] = '\0';
	found = true;
    }
    std::free(block);
    return found;
}

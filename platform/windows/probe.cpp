/*
 * probe.cpp --
 *
 *	Dynamic libraries for the library probe: LoadLibraryW,
 *	GetProcAddress and FreeLibrary, a library's DllGetVersion export,
 *	and the file-version text of its version resource
 *	(GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW).
 */

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "constants.h"
#include "platform/platform.h"

/* DLLVERSIONINFO as Windows' shlwapi.h has it: five 32-bit fields. */
static_assert(sizeof(PlatformDllVersionInfo) == 20,
	"the record a DllGetVersion export fills");

typedef HRESULT (CALLBACK *VersionExportProc)(PlatformDllVersionInfo *);

void *
PlatformLoadLibrary(const PlatformText &name)
{
    return reinterpret_cast<void *>(LoadLibraryW(name.c_str()));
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
 *	out, in UTF-8, before the block is freed.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformLibraryVersionText(const PlatformText &name, char *text,
	std::size_t size)
{
    DWORD handle = 0;
    DWORD blockSize = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (blockSize == 0) {
	return false;
    }
    void *block = std::malloc(blockSize);
    if (block == nullptr) {
	return false;
    }
    bool found = false;
    wchar_t *value = nullptr;
    UINT valueLength = 0;
    if (GetFileVersionInfoW(name.c_str(), handle, blockSize, block)
	    && VerQueryValueW(block,
		    PlatformAsciiText(DLL_VERSION_VALUE_PATH).c_str(),
		    reinterpret_cast<void **>(&value), &valueLength)
	    && value != nullptr) {
	std::string version = PlatformUtf16ToUtf8(
		reinterpret_cast<const char16_t *>(value),
		wcsnlen(value, valueLength));
	std::size_t n = version.size() < size - 1 ? version.size() : size - 1;
	std::memcpy(text, version.data(), n);
	text[n] = '\0';
	found = true;
    }
    std::free(block);
    return found;
}

/*
 * probe.cpp --
 *
 *	Dynamic libraries for the library probe: dlopen, dlsym and dlclose
 *	stand for LoadLibraryW, GetProcAddress and FreeLibrary; a library's
 *	version export is called as on Windows, and the version resource's
 *	place is taken by the version in the library file's name
 *	(libz.so.1.2.13 is version 1.2.13).
 *
 *	On Linux the shell whose version the desktop commands ask for is the
 *	runtime's own platform layer: SHELL_LIBRARY_NAME resolves to the
 *	module that holds the command set (the runtime executable or the
 *	extension), which exports DllGetVersion below, so the probe goes
 *	through dlopen and dlsym for real. The tests set
 *	CAPSULE_SHELL_LIBRARY to probe another library in its place.
 */

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "constants.h"
#include "platform/platform.h"

/* The version this platform layer reports as the shell's: 6.0, so both
 * version-dependent commands take their modern branch. */
static constexpr std::uint32_t SHELL_MAJOR = 6;
static constexpr std::uint32_t SHELL_MINOR = 0;
/* DLLVER_PLATFORM_WINDOWS: the value Windows' own shell reports. */
static constexpr std::uint32_t SHELL_PLATFORM_ID = 1;
/* E_INVALIDARG, answered for a record of the wrong size. */
static constexpr long SHELL_BAD_RECORD = -2147024809L;

/* The environment variable that names the library probed as the shell. */
static constexpr char SHELL_OVERRIDE_VAR[] = "CAPSULE_SHELL_LIBRARY";

/*
 *----------------------------------------------------------------------
 *
 * DllGetVersion --
 *
 *	The version export of the module that holds the command set, as a
 *	Windows shell library has it: fills the record with 6.0.
 *
 * Results:
 *	0 (S_OK), or E_INVALIDARG when the record's size field is not the
 *	record's size.
 *
 *----------------------------------------------------------------------
 */

extern "C" __attribute__((visibility("default"))) long
DllGetVersion(PlatformDllVersionInfo *info)
{
    if (info == nullptr || info->size != sizeof *info) {
	return SHELL_BAD_RECORD;
    }
    info->major = SHELL_MAJOR;
    info->minor = SHELL_MINOR;
    info->build = 0;
    info->platformId = SHELL_PLATFORM_ID;
    return 0;
}

/*
 * The library named by CAPSULE_SHELL_LIBRARY, or nullptr when it is not
 * set (or empty).
 */

static const char *
ShellOverride(void)
{
    const char *name = std::getenv(SHELL_OVERRIDE_VAR);
    return (name != nullptr && name[0] != '\0') ? name : nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * OpenOwnModule --
 *
 *	Opens the module this code is linked into: the extension by the
 *	path dladdr reports for it; the runtime executable, which dlopen
 *	cannot open by name, as the main program.
 *
 * Results:
 *	A handle for dlsym and dlclose, or nullptr.
 *
 *----------------------------------------------------------------------
 */

static void *
OpenOwnModule(void)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&DllGetVersion), &info) != 0
	    && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
	void *handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
	if (handle != nullptr) {
	    return handle;
	}
    }
    return dlopen(nullptr, RTLD_NOW);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformLoadLibrary, PlatformLibrarySymbol, PlatformFreeLibrary --
 *
 *	dlopen (all symbols bound at once, as LoadLibraryW does), dlsym and
 *	dlclose. An empty name loads nothing: dlopen would take it for the
 *	main program, where LoadLibraryW finds no library.
 *
 *----------------------------------------------------------------------
 */

void *
PlatformLoadLibrary(const PlatformText &name)
{
    if (name == SHELL_LIBRARY_NAME) {
	const char *other = ShellOverride();
	return other != nullptr ? dlopen(other, RTLD_NOW | RTLD_LOCAL)
		: OpenOwnModule();
    }
    if (name.empty()) {
	return nullptr;
    }
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *
PlatformLibrarySymbol(void *library, const char *symbol)
{
    return dlsym(library, symbol);
}

void
PlatformFreeLibrary(void *library)
{
    dlclose(library);
}

long
PlatformCallVersionExport(void *exportProc, PlatformDllVersionInfo *info)
{
    auto proc = reinterpret_cast<long (*)(PlatformDllVersionInfo *)>(
	    exportProc);
    return proc(info);
}

/*
 *----------------------------------------------------------------------
 *
 * LibraryFilePath --
 *
 *	The file a library name stands for: a name with a slash is a path;
 *	a bare name is what dlopen finds for it (the library is loaded to
 *	ask, and released); SHELL_LIBRARY_NAME is the overriding library or
 *	this module's own file.
 *
 * Results:
 *	The path, or an empty string when there is none.
 *
 *----------------------------------------------------------------------
 */

static std::string
LibraryFilePath(const std::string &library)
{
    const char *name = library.c_str();
    if (library == SHELL_LIBRARY_NAME) {
	const char *other = ShellOverride();
	if (other == nullptr) {
	    Dl_info info;
	    if (dladdr(reinterpret_cast<void *>(&DllGetVersion), &info) == 0
		    || info.dli_fname == nullptr) {
		return std::string();
	    }
	    return info.dli_fname;
	}
	name = other;
    }
    if (std::strchr(name, '/') != nullptr) {
	return name;
    }
    std::string path;
    void *handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) {
	struct link_map *map = nullptr;
	if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr
		&& map->l_name != nullptr) {
	    path = map->l_name;
	}
	dlclose(handle);
    }
    return path;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformLibraryVersionText --
 *
 *	See platform.h: the text after ".so." in the name of the file the
 *	library resolves to, when it begins with a digit.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformLibraryVersionText(const PlatformText &name, char *text,
	std::size_t size)
{
    std::string path = LibraryFilePath(name);
    if (path.empty()) {
	return false;
    }
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
	return false;
    }
    std::string file(resolved);
    std::free(resolved);
    std::size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::size_t at = base.find(".so.");
    if (at == std::string::npos || base.size() <= at + 4
	    || base[at + 4] < '0' || base[at + 4] > '9') {
	return false;
    }
    std::string version = base.substr(at + 4);
    std::size_t n = version.size() < size - 1 ? version.size() : size - 1;
    std::memcpy(text, version.data(), n);
    text[n] = '\0';
    return true;
}

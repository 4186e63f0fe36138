/*
 * shelllink.cpp --
 *
 *	Shell links on Windows: the shell's COM object (CLSID_ShellLink)
 *	through IShellLinkW or IShellLinkA, saved through its IPersistFile
 *	interface; and the conversion of UTF-16 into the ANSI code page that
 *	IShellLinkA takes.
 */

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "platform/platform.h"
#include "platform/savename.h"
#include "platform/windows/message.h"

struct PlatformShellLink {
    IShellLinkW *wide;		/* exactly one of the two is set */
    IShellLinkA *narrow;
};

PlatformShellLink *
PlatformShellLinkCreate(bool wide)
{
    void *object = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, NULL,
	    CLSCTX_INPROC_SERVER, wide ? IID_IShellLinkW : IID_IShellLinkA,
	    &object);
    if (FAILED(result) || object == nullptr) {
	return nullptr;
    }
    PlatformShellLink *link = new PlatformShellLink{nullptr, nullptr};
    if (wide) {
	link->wide = static_cast<IShellLinkW *>(object);
    } else {
	link->narrow = static_cast<IShellLinkA *>(object);
    }
    return link;
}

void
PlatformShellLinkRelease(PlatformShellLink *link)
{
    if (link->wide != nullptr) {
	link->wide->Release();
    } else {
	link->narrow->Release();
    }
    delete link;
}

/*
 * Calls the setter of a text property on either interface (IShellLinkW
 * with wide text, IShellLinkA with narrow).
 */

template <typename Interface, typename Char>
static bool
SetText(Interface *object, PlatformLinkText which, const Char *text)
{
    if (object == nullptr) {
	return false;
    }
    HRESULT result = E_INVALIDARG;
    switch (which) {
    case LINK_PATH:
	result = object->SetPath(text);
	break;
    case LINK_DESCRIPTION:
	result = object->SetDescription(text);
	break;
    case LINK_ARGUMENTS:
	result = object->SetArguments(text);
	break;
    case LINK_DIRECTORY:
	result = object->SetWorkingDirectory(text);
	break;
    }
    return SUCCEEDED(result);
}

bool
PlatformShellLinkSetText(PlatformShellLink *link, PlatformLinkText which,
	const char16_t *text)
{
    return SetText(link->wide, which, reinterpret_cast<LPCWSTR>(text));
}

bool
PlatformShellLinkSetText(PlatformShellLink *link, PlatformLinkText which,
	const char *text)
{
    return SetText(link->narrow, which, text);
}

bool
PlatformShellLinkSetShowCommand(PlatformShellLink *link, int showCommand)
{
    HRESULT result = link->wide != nullptr
	    ? link->wide->SetShowCmd(showCommand)
	    : link->narrow->SetShowCmd(showCommand);
    return SUCCEEDED(result);
}

bool
PlatformShellLinkSetIcon(PlatformShellLink *link, const char16_t *file,
	int index)
{
    return link->wide != nullptr && SUCCEEDED(link->wide->SetIconLocation(
	    reinterpret_cast<LPCWSTR>(file), index));
}

bool
PlatformShellLinkSetIcon(PlatformShellLink *link, const char *file,
	int index)
{
    return link->narrow != nullptr
	    && SUCCEEDED(link->narrow->SetIconLocation(file, index));
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformShellLinkSave --
 *
 *	See platform.h. The object is saved under a new name beside the
 *	shortcut (same directory, so the shell computes the same relative
 *	path; SaveTemporaryName, so it fits wherever the shortcut's name
 *	fits) and that file is moved over the shortcut, so a save that
 *	fails part-way leaves the old file as it was.
 *
 *----------------------------------------------------------------------
 */

PlatformLinkSave
PlatformShellLinkSave(PlatformShellLink *link, const PlatformText &path,
	std::string *reason)
{
    static LONG counter = 0;
    IPersistFile *file = nullptr;
    HRESULT result = link->wide != nullptr
	    ? link->wide->QueryInterface(IID_IPersistFile,
		    reinterpret_cast<void **>(&file))
	    : link->narrow->QueryInterface(IID_IPersistFile,
		    reinterpret_cast<void **>(&file));
    if (FAILED(result) || file == nullptr) {
	return LINK_NOT_PERSISTENT;
    }
    const std::wstring &target = path;
    std::size_t cut = target.find_last_of(L"\\/:");
    std::size_t baseAt = cut == std::wstring::npos ? 0 : cut + 1;
    std::wstring fresh = target.substr(0, baseAt) + SaveTemporaryName(
	    target.substr(baseAt), L"." + std::to_wstring(GetCurrentProcessId())
	    + L"-" + std::to_wstring(InterlockedIncrement(&counter)) + L".new");
    result = file->Save(fresh.c_str(), TRUE);
    file->Release();
    if (SUCCEEDED(result) && !MoveFileExW(fresh.c_str(), target.c_str(),
	    MOVEFILE_REPLACE_EXISTING)) {
	result = HRESULT_FROM_WIN32(GetLastError());
    }
    if (FAILED(result)) {
	DeleteFileW(fresh.c_str());
	*reason = WindowsErrorMessage((DWORD) result);
	return LINK_SAVE_FAILED;
    }
    return LINK_SAVED;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformWideToAnsi --
 *
 *	See platform.h: WideCharToMultiByte with CP_ACP, asked to tell when
 *	it had to put the code page's default character in place of one
 *	(and to take no character for a look-alike).
 *
 *----------------------------------------------------------------------
 */

bool
PlatformWideToAnsi(const std::u16string &text, std::string *out)
{
    if (text.empty()) {
	out->clear();
	return true;
    }
    if (text.size() > 0x7FFFFFFF) {
	return false;
    }
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(text.data());
    int length = (int) text.size();
    /* A UTF-8 code page holds every character and takes no such flags. */
    bool utf8 = GetACP() == CP_UTF8;
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL replaced = FALSE;
    BOOL *replacedPtr = utf8 ? nullptr : &replaced;
    int n = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0,
	    nullptr, replacedPtr);
    if (n <= 0 || replaced) {
	return false;
    }
    std::string bytes((std::size_t) n, '\0');
    WideCharToMultiByte(CP_ACP, flags, wide, length, &bytes[0], n, nullptr,
	    nullptr);
    *out = bytes;
    return true;
}

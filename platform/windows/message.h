/*
 * message.h --
 *
 *	The system's text for a Windows error code, for the desktop
 *	commands' messages.
 */

#ifndef CAPSULE_PLATFORM_WINDOWS_MESSAGE_H
#define CAPSULE_PLATFORM_WINDOWS_MESSAGE_H

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

/*
 * FormatMessageW's text for the code, in UTF-8 (every character of the
 * session's language kept), without its closing line break; the code in
 * hexadecimal when the system has no text for it.
 */
inline std::string
WindowsErrorMessage(DWORD code)
{
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM
	    | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
	    sizeof(text) / sizeof(text[0]), nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r'
	    || text[n - 1] == L' ' || text[n - 1] == L'.')) {
	n--;
    }
    if (n == 0) {
	char hex[32];
	std::snprintf(hex, sizeof(hex), "error 0x%lX", (unsigned long) code);
	return hex;
    }
    return PlatformUtf16ToUtf8(reinterpret_cast<const char16_t *>(text), n);
}

#endif /* CAPSULE_PLATFORM_WINDOWS_MESSAGE_H */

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

/*
 * FormatMessageA's text for the code, without its closing line break;
 * the code in hexadecimal when the system has no text for it.
 */
inline std::string
WindowsErrorMessage(DWORD code)
{
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM
	    | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
	    sizeof(text), nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'
	    || text[n - 1] == ' ' || text[n - 1] == '.')) {
	n--;
    }
    if (n == 0) {
	std::snprintf(text, sizeof(text), "error 0x%lX", (unsigned long) code);
	return text;
    }
    return std::string(text, n);
}

#endif /* CAPSULE_PLATFORM_WINDOWS_MESSAGE_H */

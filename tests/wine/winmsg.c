/*
 * winmsg.c --
 *
 *	Prints the system's text for a Windows error code, as
 *	FormatMessageW gives it in the session's language, in hexadecimal
 *	UTF-8 (so that any text survives the way back), without its closing
 *	line break:
 *
 *	    winmsg.exe CODE
 *
 *	Exits with 1 when the system has no text for the code.
 */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int
main(int argc, char **argv)
{
    WCHAR text[1024];
    char utf8[4096];
    DWORD n;
    int bytes;

    if (argc != 2) {
	fprintf(stderr, "usage: winmsg CODE\n");
	return 2;
    }
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM
	    | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
	    (DWORD) strtoul(argv[1], NULL, 0), 0, text, 1024, NULL);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r')) {
	n--;
    }
    if (n == 0) {
	return 1;
    }
    bytes = WideCharToMultiByte(CP_UTF8, 0, text, (int) n, utf8,
	    sizeof utf8, NULL, NULL);
    for (int i = 0; i < bytes; i++) {
	printf("%02x", (unsigned char) utf8[i]);
    }
    printf("\n");
    return 0;
}

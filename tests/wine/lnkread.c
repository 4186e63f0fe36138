/*
 * lnkread.c --
 *
 *	Reads a shortcut file back through the shell: loads it into a
 *	shell-link object with IPersistFile::Load and prints what the
 *	getters of IShellLinkW answer, one property a line, "NAME HEX" with
 *	the value as hexadecimal UTF-8 (so that any text survives):
 *
 *	    lnkread.exe FILE
 *
 *	Names: path (GetPath with SLGP_RAWPATH), description, arguments,
 *	directory, iconfile, iconindex, showcmd. Exits with 1 and a message
 *	on standard error when the file cannot be loaded.
 */

#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>

#define TEXT_UNITS 32768

static void
PutHex(const char *name, const WCHAR *text)
{
    static char utf8[4 * TEXT_UNITS];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8,
	    NULL, NULL);
    printf("%s ", name);
    for (int i = 0; i + 1 < n; i++) {
	printf("%02x", (unsigned char) utf8[i]);
    }
    printf("\n");
}

static void
PutNumber(const char *name, int value)
{
    char text[32];
    WCHAR wide[32];
    sprintf(text, "%d", value);
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 32);
    PutHex(name, wide);
}

int
main(void)
{
    int argc;
    WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) {
	fprintf(stderr, "usage: lnkread FILE\n");
	return 2;
    }
    CoInitialize(NULL);
    IShellLinkW *link = NULL;
    IPersistFile *file = NULL;
    HRESULT hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER,
	    &IID_IShellLinkW, (void **) &link);
    if (SUCCEEDED(hr)) {
	hr = IShellLinkW_QueryInterface(link, &IID_IPersistFile,
		(void **) &file);
    }
    if (SUCCEEDED(hr)) {
	hr = IPersistFile_Load(file, argv[1], STGM_READ);
    }
    if (FAILED(hr)) {
	fprintf(stderr, "lnkread: cannot load the shortcut: 0x%08lx\n",
		(unsigned long) hr);
	return 1;
    }
    static WCHAR text[TEXT_UNITS];
    int number = 0;
    text[0] = 0;
    IShellLinkW_GetPath(link, text, TEXT_UNITS, NULL, SLGP_RAWPATH);
    PutHex("path", text);
    text[0] = 0;
    IShellLinkW_GetDescription(link, text, TEXT_UNITS);
    PutHex("description", text);
    text[0] = 0;
    IShellLinkW_GetArguments(link, text, TEXT_UNITS);
    PutHex("arguments", text);
    text[0] = 0;
    IShellLinkW_GetWorkingDirectory(link, text, TEXT_UNITS);
    PutHex("directory", text);
    text[0] = 0;
    IShellLinkW_GetIconLocation(link, text, TEXT_UNITS, &number);
    PutHex("iconfile", text);
    PutNumber("iconindex", number);
    IShellLinkW_GetShowCmd(link, &number);
    PutNumber("showcmd", number);
    IPersistFile_Release(file);
    IShellLinkW_Release(link);
    CoUninitialize();
    return 0;
}

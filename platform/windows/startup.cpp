/*
 * startup.cpp --
 *
 *	What the start-up asks of Windows: the process's command line in its
 *	narrow (GetCommandLineA) and its UTF-16 (GetCommandLineW) form, UTF-8
 *	conversions, the path of the executable file, the fatal-error report
 *	(a beep and a task-modal message box) and the immediate exit.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "platform/platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t),
	"Windows' wide characters are UTF-16 code units");

/* The flags of every fatal-error box: 0x12010. */
static constexpr UINT FATAL_BOX_FLAGS =
	MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND;
/* The box's own buffers: a panic's text (1 KB) and more; the title. */
static constexpr std::size_t FATAL_TEXT_UNITS = 2048;
static constexpr std::size_t FATAL_TITLE_UNITS = 64;

/*
 *----------------------------------------------------------------------
 *
 * PlatformAnsiCommandLine, PlatformUnicodeCommandLine --
 *
 *	The process's command line as Windows keeps it, in the ANSI code
 *	page and in UTF-16. Only read, never changed.
 *
 *----------------------------------------------------------------------
 */

const char *
PlatformAnsiCommandLine(void)
{
    return GetCommandLineA();
}

const char16_t *
PlatformUnicodeCommandLine(void)
{
    return reinterpret_cast<const char16_t *>(GetCommandLineW());
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformUtf16ToUtf8 --
 *
 *	Converts UTF-16 code units to UTF-8 with WideCharToMultiByte
 *	(CP_UTF8, no flags): a lone surrogate becomes U+FFFD.
 *
 * Results:
 *	The UTF-8 text (a 0 unit in the input becomes a NUL byte).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
PlatformUtf16ToUtf8(const char16_t *text, std::size_t length)
{
    std::string out;
    if (length == 0) {
	return out;
    }
    const wchar_t *w = reinterpret_cast<const wchar_t *>(text);
    int n = WideCharToMultiByte(CP_UTF8, 0, w, (int) length, nullptr, 0,
	    nullptr, nullptr);
    if (n <= 0) {
	return out;
    }
    out.resize((std::size_t) n);
    WideCharToMultiByte(CP_UTF8, 0, w, (int) length, &out[0], n, nullptr,
	    nullptr);
    return out;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformUtf8ToUtf16 --
 *
 *	Converts UTF-8 to UTF-16 with MultiByteToWideChar (CP_UTF8, no
 *	flags): invalid sequences become U+FFFD.
 *
 * Results:
 *	The UTF-16 text.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::u16string
PlatformUtf8ToUtf16(const char *text, std::size_t length)
{
    std::u16string out;
    if (length == 0) {
	return out;
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, text, (int) length, nullptr, 0);
    if (n <= 0) {
	return out;
    }
    out.resize((std::size_t) n);
    MultiByteToWideChar(CP_UTF8, 0, text, (int) length,
	    reinterpret_cast<wchar_t *>(&out[0]), n);
    return out;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformExecutablePath --
 *
 *	The path of the executable file the process was started from, as
 *	GetModuleFileNameW gives it, in UTF-8.
 *
 * Results:
 *	The path, or an empty string when Windows cannot tell it.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
PlatformExecutablePath(void)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
	DWORD n = GetModuleFileNameW(nullptr, &path[0], (DWORD) path.size());
	if (n == 0) {
	    return std::string();
	}
	if (n < path.size()) {
	    return PlatformUtf16ToUtf8(
		    reinterpret_cast<const char16_t *>(path.data()), n);
	}
	if (path.size() >= 32768) {
	    return std::string();
	}
	path.resize(path.size() * 2);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * FatalText --
 *
 *	The UTF-16 of Tcl text, unit for unit as Tcl keeps it, into out
 *	(capacity units with the zero).
 *
 * Results:
 *	The number of units the text needs with its zero; out holds the
 *	text only when that is at most capacity.
 *
 * Side effects:
 *	None; allocates nothing.
 *
 *----------------------------------------------------------------------
 */

static std::size_t
FatalText(const char *utf, wchar_t *out, std::size_t capacity)
{
    std::size_t n = 0;
    for (const char *p = utf; *p != '\0'; n++) {
	Tcl_UniChar ch;
	p += Tcl_UtfToUniChar(p, &ch);
	if (n + 1 < capacity) {
	    out[n] = (wchar_t) ch;
	}
    }
    if (n < capacity) {
	out[n] = L'\0';
    }
    return n + 1;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformReportFatalError --
 *
 *	Tells the user of a fatal error: the exclamation beep, then a
 *	task-modal message box with no owner window, the message and the
 *	title, which waits until the user closes it. A message longer than
 *	the box's own buffer takes memory of the process heap; when there
 *	is none, the box shows its bytes as the ANSI code page has them.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A sound and a message box.
 *
 *----------------------------------------------------------------------
 */

void
PlatformReportFatalError(const char *title, const char *message)
{
    wchar_t titleText[FATAL_TITLE_UNITS];
    wchar_t shortText[FATAL_TEXT_UNITS];
    MessageBeep(MB_ICONEXCLAMATION);
    if (FatalText(title, titleText, FATAL_TITLE_UNITS) > FATAL_TITLE_UNITS) {
	titleText[0] = L'\0';
    }
    std::size_t units = FatalText(message, shortText, FATAL_TEXT_UNITS);
    if (units <= FATAL_TEXT_UNITS) {
	MessageBoxW(nullptr, shortText, titleText, FATAL_BOX_FLAGS);
	return;
    }
    wchar_t *text = static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0,
	    units * sizeof(wchar_t)));
    if (text == nullptr) {
	MessageBoxA(nullptr, message, title, FATAL_BOX_FLAGS);
	return;
    }
    FatalText(message, text, units);
    MessageBoxW(nullptr, text, titleText, FATAL_BOX_FLAGS);
    HeapFree(GetProcessHeap(), 0, text);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformExitProcess --
 *
 *	Ends the process at once with ExitProcess: no Tcl exit handler
 *	runs and no Tcl channel is flushed.
 *
 *----------------------------------------------------------------------
 */

void
PlatformExitProcess(int code)
{
    ExitProcess((UINT) code);
}

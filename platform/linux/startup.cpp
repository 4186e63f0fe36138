/*
 * startup.cpp --
 *
 *	What the start-up asks of Linux: the process's command line, made
 *	from main's argument vector in the two forms a Windows program gets
 *	from its system (a narrow line and a UTF-16 line), the path of the
 *	executable file, the fatal-error report and the immediate exit.
 *
 *	The narrow line quotes every word by the exact inverse of the narrow
 *	splitting rules (space and tab separate words, double quotes group,
 *	2n backslashes before a quote give n and the quote acts, 2n+1 give n
 *	and a literal quote, other backslashes are literal), so splitting it
 *	gives main's argument vector back. The UTF-16 line is the same text,
 *	read as UTF-8.
 */

#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

static std::string ansiCommandLine;
static std::u16string unicodeCommandLine;

/*
 *----------------------------------------------------------------------
 *
 * QuoteWord --
 *
 *	Appends one word to a narrow command line so that the narrow
 *	splitter reads it back unchanged. A non-empty word without blanks
 *	and quotes stands as it is (backslashes not before a quote are
 *	literal); any other word is put in quotes, with each run of n
 *	backslashes before a quote doubled plus one and the quote escaped,
 *	and a run before the closing quote doubled.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Appends to *line.
 *
 *----------------------------------------------------------------------
 */

static void
QuoteWord(std::string *line, const char *word)
{
    if (word[0] != '\0' && std::strpbrk(word, " \t\"") == nullptr) {
	line->append(word);
	return;
    }
    line->push_back('"');
    for (const char *p = word; ; p++) {
	std::size_t backslashes = 0;
	while (*p == '\\') {
	    backslashes++;
	    p++;
	}
	if (*p == '\0') {
	    line->append(2 * backslashes, '\\');
	    break;
	}
	if (*p == '"') {
	    line->append(2 * backslashes + 1, '\\');
	} else {
	    line->append(backslashes, '\\');
	}
	line->push_back(*p);
    }
    line->push_back('"');
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformQuoteArguments --
 *
 *	Joins words into a narrow command line, one blank between words.
 *
 * Results:
 *	The command line.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
PlatformQuoteArguments(int argc, const char *const argv[])
{
    std::string line;
    for (int i = 0; i < argc; i++) {
	if (i > 0) {
	    line.push_back(' ');
	}
	QuoteWord(&line, argv[i]);
    }
    return line;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformRecordArguments --
 *
 *	Makes the two command lines from main's argument vector.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the lines PlatformAnsiCommandLine and
 *	PlatformUnicodeCommandLine return. An empty vector (possible with
 *	execve) is taken as one holding the executable's path, as Windows
 *	always gives a program name.
 *
 *----------------------------------------------------------------------
 */

void
PlatformRecordArguments(int argc, char **argv)
{
    /* A program started with no words at all gets its path as the first. */
    if (argc < 1) {
	std::string exe = PlatformExecutablePath();
	const char *first[1] = {exe.c_str()};
	ansiCommandLine = PlatformQuoteArguments(1, first);
    } else {
	ansiCommandLine = PlatformQuoteArguments(argc, argv);
    }
    unicodeCommandLine = PlatformUtf8ToUtf16(ansiCommandLine.data(),
	    ansiCommandLine.size());
}

const char *
PlatformAnsiCommandLine(void)
{
    return ansiCommandLine.c_str();
}

const char16_t *
PlatformUnicodeCommandLine(void)
{
    return unicodeCommandLine.c_str();
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformUtf16ToUtf8 --
 *
 *	Converts UTF-16 code units to UTF-8. A high surrogate followed by a
 *	low one becomes one four-byte sequence; a surrogate without its
 *	partner becomes U+FFFD.
 *
 * Results:
 *	The UTF-8 text (without a terminating NUL of its own; a 0 unit in
 *	the input becomes a NUL byte).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static void
AppendUtf8(std::string *out, char32_t c)
{
    if (c < 0x80) {
	out->push_back((char) c);
    } else if (c < 0x800) {
	out->push_back((char) (0xC0 | (c >> 6)));
	out->push_back((char) (0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
	out->push_back((char) (0xE0 | (c >> 12)));
	out->push_back((char) (0x80 | ((c >> 6) & 0x3F)));
	out->push_back((char) (0x80 | (c & 0x3F)));
    } else {
	out->push_back((char) (0xF0 | (c >> 18)));
	out->push_back((char) (0x80 | ((c >> 12) & 0x3F)));
	out->push_back((char) (0x80 | ((c >> 6) & 0x3F)));
	out->push_back((char) (0x80 | (c & 0x3F)));
    }
}

std::string
PlatformUtf16ToUtf8(const char16_t *text, std::size_t length)
{
    std::string out;
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; i++) {
	char32_t c = text[i];
	if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length
		&& text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
	    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
	    i++;
	} else if (c >= 0xD800 && c <= 0xDFFF) {
	    c = 0xFFFD;
	}
	AppendUtf8(&out, c);
    }
    return out;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformUtf8ToUtf16 --
 *
 *	Converts UTF-8 to UTF-16. Characters above U+FFFF become surrogate
 *	pairs; every byte that does not begin a well-formed, shortest
 *	sequence of a character outside the surrogate range becomes U+FFFD.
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
    const unsigned char *s = (const unsigned char *) text;
    std::u16string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
	unsigned char b = s[i];
	std::size_t need;
	char32_t c, min;
	if (b < 0x80) {
	    out.push_back(b);
	    i++;
	    continue;
	} else if ((b & 0xE0) == 0xC0) {
	    need = 1; c = b & 0x1F; min = 0x80;
	} else if ((b & 0xF0) == 0xE0) {
	    need = 2; c = b & 0x0F; min = 0x800;
	} else if ((b & 0xF8) == 0xF0) {
	    need = 3; c = b & 0x07; min = 0x10000;
	} else {
	    out.push_back(0xFFFD);
	    i++;
	    continue;
	}
	std::size_t k = 1;
	while (k <= need && i + k < length && (s[i + k] & 0xC0) == 0x80) {
	    c = (c << 6) | (s[i + k] & 0x3F);
	    k++;
	}
	if (k <= need || c < min || c > 0x10FFFF
		|| (c >= 0xD800 && c <= 0xDFFF)) {
	    out.push_back(0xFFFD);
	    i++;
	    continue;
	}
	if (c >= 0x10000) {
	    c -= 0x10000;
	    out.push_back((char16_t) (0xD800 + (c >> 10)));
	    out.push_back((char16_t) (0xDC00 + (c & 0x3FF)));
	} else {
	    out.push_back((char16_t) c);
	}
	i += k;
    }
    return out;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformExecutablePath --
 *
 *	Reads the link /proc/self/exe, which names the file the kernel
 *	started, whatever the first word of the command line says.
 *
 * Results:
 *	The absolute path, or an empty string when the link cannot be read.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
PlatformExecutablePath(void)
{
    std::string path(256, '\0');
    for (;;) {
	ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
	if (n < 0) {
	    return std::string();
	}
	if ((std::size_t) n < path.size()) {
	    path.resize((std::size_t) n);
	    return path;
	}
	if (path.size() >= (std::size_t) 1 << 20) {
	    return std::string();
	}
	path.resize(path.size() * 2);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformReportFatalError --
 *
 *	Writes a beep (BEL) and "title: message" and a newline to standard
 *	error with write(2): no stdio buffer, no allocation.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Output on file descriptor 2; errors are ignored.
 *
 *----------------------------------------------------------------------
 */

void
PlatformReportFatalError(const char *title, const char *message)
{
    static const char bell[] = "\a";
    static const char separator[] = ": ";
    static const char newline[] = "\n";
    struct iovec iov[5] = {
	{(void *) bell, 1},
	{(void *) title, std::strlen(title)},
	{(void *) separator, 2},
	{(void *) message, std::strlen(message)},
	{(void *) newline, 1},
    };
    struct iovec *v = iov;
    int count = 5;
    while (count > 0) {
	ssize_t n = writev(2, v, count);
	if (n < 0) {
	    if (errno == EINTR) {
		continue;
	    }
	    return;
	}
	/* Skip what was written; continue a short write. */
	while (count > 0 && (std::size_t) n >= v->iov_len) {
	    n -= (ssize_t) v->iov_len;
	    v++;
	    count--;
	}
	if (count > 0) {
	    v->iov_base = (char *) v->iov_base + n;
	    v->iov_len -= (std::size_t) n;
	}
    }
}

void
PlatformExitProcess(int code)
{
    _exit(code);
}

/*
 * cmdline.cpp --
 *
 *	The command-line splitters of the start-up.
 *
 *	Narrow rules (the argument vector for Tk_MainEx): space and tab are
 *	the only separators; double quotes group and may start and stop
 *	anywhere in a word; 2n backslashes before a quote give n backslashes
 *	and the quote acts, 2n+1 give n backslashes and a literal quote;
 *	backslashes before any other character are literal; inside quotes
 *	two quotes in a row give one literal quote and the quoting goes on.
 *
 *	UTF-16 rules (app_command_line): space, tab, line feed and carriage
 *	return separate words; quotes group and are dropped, a quoted
 *	stretch runs to the next quote or the end of the line; backslashes
 *	are ordinary characters.
 */

#include "startup/cmdline.h"

#include <cstring>
#include <tcl.h>

static inline bool
IsAnsiBlank(char c)
{
    return c == ' ' || c == '\t';
}

/*
 *----------------------------------------------------------------------
 *
 * AnsiArgvSlotCount --
 *
 *	Estimates the pointer slots of the narrow argument vector: 2 plus
 *	one per maximal run of blanks, a run at either end of the line
 *	included. Every word but the last is followed by such a run, so
 *	count - 1 slots hold every word and the count-th the NULL.
 *
 * Results:
 *	The slot count, at least 2.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::size_t
AnsiArgvSlotCount(const char *line)
{
    std::size_t count = 2;
    const char *p = line;
    while (*p != '\0') {
	if (IsAnsiBlank(*p)) {
	    count++;
	    while (IsAnsiBlank(*p)) {
		p++;
	    }
	} else {
	    p++;
	}
    }
    return count;
}

/*
 *----------------------------------------------------------------------
 *
 * SplitAnsiCommandLineInto --
 *
 *	Splits the narrow command line by the narrow rules. The words are
 *	copied into area one after another, each ended by a NUL; a word
 *	never grows, and every word but the last gives up at least one
 *	blank for its NUL, so strlen(line) + 1 bytes always suffice.
 *
 * Results:
 *	The number of words; slots[0..argc-1] point to them and slots[argc]
 *	is NULL.
 *
 * Side effects:
 *	Fills slots and area.
 *
 *----------------------------------------------------------------------
 */

int
SplitAnsiCommandLineInto(const char *line, char **slots,
	std::size_t slotCount, char *area)
{
    const char *p = line;
    char *out = area;
    std::size_t k;

    for (k = 0; k + 1 < slotCount; k++) {
	slots[k] = out;
	while (IsAnsiBlank(*p)) {
	    p++;
	}
	if (*p == '\0') {
	    break;
	}
	bool inQuote = false;
	for (;;) {
	    std::size_t backslashes = 0;
	    while (*p == '\\') {
		backslashes++;
		p++;
	    }
	    bool copy = true;
	    if (*p == '"') {
		if (backslashes % 2 == 0) {
		    if (inQuote && p[1] == '"') {
			p++;		/* the second quote is copied */
		    } else {
			copy = false;
			inQuote = !inQuote;
		    }
		}
		backslashes /= 2;
	    }
	    std::memset(out, '\\', backslashes);
	    out += backslashes;
	    if (*p == '\0' || (!inQuote && IsAnsiBlank(*p))) {
		break;
	    }
	    if (copy) {
		*out++ = *p;
	    }
	    p++;
	}
	*out++ = '\0';
    }
    slots[k] = nullptr;
    return (int) k;
}

/*
 *----------------------------------------------------------------------
 *
 * SplitAnsiCommandLine --
 *
 *	Splits the narrow command line into an argument vector held in one
 *	block from Tcl_Alloc: the pointer slots, then the characters.
 *
 * Results:
 *	The argument vector; *argcPtr receives the number of words.
 *
 * Side effects:
 *	Allocates the block, which is never freed. Tcl_Alloc panics when
 *	memory is exhausted.
 *
 *----------------------------------------------------------------------
 */

char **
SplitAnsiCommandLine(const char *line, int *argcPtr)
{
    std::size_t slotCount = AnsiArgvSlotCount(line);
    std::size_t size = slotCount * sizeof(char *) + std::strlen(line) + 1;
    char **slots = (char **) Tcl_Alloc((unsigned) size);
    char *area = (char *) (slots + slotCount);
    *argcPtr = SplitAnsiCommandLineInto(line, slots, slotCount, area);
    return slots;
}

/*
 *----------------------------------------------------------------------
 *
 * SplitUnicodeCommandLine --
 *
 *	Splits a UTF-16 command line by the UTF-16 rules.
 *
 * Results:
 *	The words, in order.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::vector<std::u16string>
SplitUnicodeCommandLine(const char16_t *line)
{
    std::vector<std::u16string> words;
    bool inQuote = false, atStart = true;	/* atStart: next unit opens a word */

    for (const char16_t *p = line; *p != 0; p++) {
	char16_t c = *p;
	if (inQuote) {
	    if (c == u'"') {
		inQuote = false;
	    } else {
		words.back().push_back(c);
	    }
	    continue;
	}
	switch (c) {
	case u'"':
	    inQuote = true;
	    if (atStart) {
		words.emplace_back();
	    }
	    atStart = false;
	    break;
	case u' ': case u'\t': case u'\n': case u'\r':
	    atStart = true;
	    break;
	default:
	    if (atStart) {
		words.emplace_back();
	    }
	    words.back().push_back(c);
	    atStart = false;
	    break;
	}
    }
    return words;
}

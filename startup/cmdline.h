/*
 * cmdline.h --
 *
 *	The two command-line splitters of the start-up: the narrow one that
 *	makes the argument vector for Tk_MainEx, and the UTF-16 one that
 *	makes the words of app_command_line. Their rules differ (see
 *	cmdline.cpp).
 */

#ifndef CAPSULE_STARTUP_CMDLINE_H
#define CAPSULE_STARTUP_CMDLINE_H

#include <cstddef>
#include <string>
#include <vector>

/*
 * The number of pointer slots the narrow splitter needs: 2 plus the
 * number of maximal runs of spaces and tabs in the line.
 */
std::size_t	AnsiArgvSlotCount(const char *line);

/*
 * Splits the narrow line into slots[0..slotCount-1] (slotCount from
 * AnsiArgvSlotCount) and area (strlen(line) + 1 bytes). Returns argc;
 * slots[argc] is NULL.
 */
int		SplitAnsiCommandLineInto(const char *line, char **slots,
		    std::size_t slotCount, char *area);

/*
 * The same into one block from Tcl_Alloc (slots, then the characters),
 * which is never freed: Tk_MainEx keeps pointers into it.
 */
char **		SplitAnsiCommandLine(const char *line, int *argcPtr);

/* Splits a UTF-16 line (ended by a 0 unit) into its words. */
std::vector<std::u16string> SplitUnicodeCommandLine(const char16_t *line);

#endif /* CAPSULE_STARTUP_CMDLINE_H */

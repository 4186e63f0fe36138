/*
 * main.cpp --
 *
 *	The runtime's entry-point steps and its panic procedure. AppMain
 *	does what must happen before an interpreter exists, splits the
 *	narrow command line into the argument vector and hands control for
 *	good to Tk's main program with AppInit as its application init
 *	procedure. The platform's own entry point (platform/linux/entry.cpp,
 *	platform/windows/entry.cpp) calls it.
 */

#include "startup/startup.h"

#include <tk.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "constants.h"
#include "platform/platform.h"
#include "startup/cmdline.h"

/* The panic text is cut to fit this buffer. */
static constexpr std::size_t PANIC_BUFFER_SIZE = 1024;

/*
 *----------------------------------------------------------------------
 *
 * AppPanicProc --
 *
 *	The process's panic procedure, the one road by which an
 *	unrecoverable error of Tcl reaches the user.
 *
 * Results:
 *	Never returns.
 *
 * Side effects:
 *	Reports the formatted message (cut to 1023 bytes) and ends the
 *	process with exit code 1; no Tcl exit handler runs and no channel
 *	is flushed.
 *
 *----------------------------------------------------------------------
 */

void
AppPanicProc(const char *format, ...)
{
    char buffer[PANIC_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    PlatformReportFatalError(APP_ERROR_TITLE, buffer);
    PlatformExitProcess(1);
}

/*
 *----------------------------------------------------------------------
 *
 * AppMain --
 *
 *	The entry point's steps, called by the platform's entry point (the
 *	Windows GUI entry point, or main on Linux once it has recorded its
 *	argument vector): installs the panic procedure before anything
 *	else, selects the fixed locale, splits the narrow command line,
 *	names the executable file to Tcl (Tk 8.6's main program no longer
 *	does, and the mount of the appended archive needs the file's path),
 *	creates the interpreter and runs Tk's main program.
 *
 * Results:
 *	Does not return in practice: Tk's main program ends the process.
 *	1 if it did return.
 *
 * Side effects:
 *	Everything the application does.
 *
 *----------------------------------------------------------------------
 */

int
AppMain(void)
{
    Tcl_SetPanicProc(AppPanicProc);
    std::setlocale(LC_ALL, APP_LOCALE_NAME);

    int wordCount;
    char **words = SplitAnsiCommandLine(PlatformAnsiCommandLine(), &wordCount);

    std::string exe = PlatformExecutablePath();
    Tcl_FindExecutable(exe.empty() ? words[0] : exe.c_str());
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tk_MainEx(wordCount, words, AppInit, interp);
    return 1;
}

/*
 * entry.cpp --
 *
 *	The runtime's entry point on Windows: the GUI entry point that the
 *	run-time library's start-up code of a -mwindows program calls. The
 *	runtime defines no main, so the start-up code's own main, which only
 *	calls WinMain, is the one linked.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "startup/startup.h"

/*
 *----------------------------------------------------------------------
 *
 * WinMain --
 *
 *	Runs the entry point's steps. All four arguments are ignored: the
 *	start-up reads the command line with GetCommandLineA.
 *
 * Results:
 *	Does not return in practice; 1 if Tk's main program returned.
 *
 * Side effects:
 *	Everything the application does.
 *
 *----------------------------------------------------------------------
 */

int WINAPI
WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return AppMain();
}

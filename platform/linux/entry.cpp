/*
 * entry.cpp --
 *
 *	The runtime's entry point on Linux. A Windows program reads its
 *	command line from the system; here main records its argument vector
 *	first, so that the platform can give the start-up the same command
 *	line, quoted for the narrow splitter.
 */

#include "platform/platform.h"
#include "startup/startup.h"

/*
 *----------------------------------------------------------------------
 *
 * main --
 *
 *	Records the argument vector and runs the entry point's steps.
 *
 * Results:
 *	Does not return in practice; 1 if Tk's main program returned.
 *
 * Side effects:
 *	Everything the application does.
 *
 *----------------------------------------------------------------------
 */

int
main(int argc, char **argv)
{
    PlatformRecordArguments(argc, argv);
    return AppMain();
}

/*
 * localtime.cpp --
 *
 *	Local time for the DOS dates of ZIP archives, with the C run time's
 *	64-bit time: the time zone is looked up (TZ, else Windows' zone)
 *	only when asked to, and each conversion uses what was found.
 */

#include "platform/platform.h"

#include <cerrno>
#include <ctime>

/*
 *----------------------------------------------------------------------
 *
 * PlatformTimeZoneRefresh --
 *
 *	Looks the time zone up again.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The C run time's time-zone state.
 *
 *----------------------------------------------------------------------
 */

void
PlatformTimeZoneRefresh(void)
{
    _tzset();
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformLocalTime --
 *
 *	Breaks an instant down into local time (_localtime64_s: safe in any
 *	thread).
 *
 * Results:
 *	0 with *tmPtr filled, or -1 with errno set when the C run time
 *	cannot convert the instant (before 1970, after 3000).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
PlatformLocalTime(Tcl_WideInt seconds, struct tm *tmPtr)
{
    __time64_t t = (__time64_t) seconds;
    errno_t err = _localtime64_s(tmPtr, &t);

    if (err != 0) {
	errno = err;
	return -1;
    }
    return 0;
}

/*
 * localtime.cpp --
 *
 *	Local time for the DOS dates of ZIP archives. The time zone is
 *	looked up (TZ, /etc/localtime) only when asked to; each conversion
 *	then uses what was found, without the check of the zone file that
 *	localtime and mktime make on every call.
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
 *	The C library's time-zone state (it takes its own lock).
 *
 *----------------------------------------------------------------------
 */

void
PlatformTimeZoneRefresh(void)
{
    tzset();
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformLocalTime --
 *
 *	Breaks an instant down into local time (localtime_r: safe in any
 *	thread).
 *
 * Results:
 *	0 with *tmPtr filled, or -1 with errno set when the instant does
 *	not fit the C library's time or cannot be converted.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
PlatformLocalTime(Tcl_WideInt seconds, struct tm *tmPtr)
{
    time_t t = (time_t) seconds;

    if ((Tcl_WideInt) t != seconds) {
	errno = EOVERFLOW;
	return -1;
    }
    return localtime_r(&t, tmPtr) != nullptr ? 0 : -1;
}

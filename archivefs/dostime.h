/*
 * dostime.h --
 *
 *	DOS dates and times, the modification times that ZIP headers hold:
 *	local time, two-second steps, 1980 to 2107. The ZIP mount turns a
 *	member's date and time into seconds since the epoch; zip_add turns
 *	seconds into a date and time.
 *
 *	Both convert with the time zone as the platform last looked it up
 *	(PlatformTimeZoneRefresh, once before a batch of conversions), so
 *	converting costs no look-up of the zone per member and is safe in
 *	any thread.
 */

#ifndef CAPSULE_ARCHIVEFS_DOSTIME_H
#define CAPSULE_ARCHIVEFS_DOSTIME_H

#include <cstdint>
#include <tcl.h>

/*
 * Seconds since the epoch of a DOS date and time taken as local time, with
 * the daylight-saving time in force on that day. Fields out of their range
 * (month 13, minute 63, ...) carry over as mktime carries them.
 */
Tcl_WideInt	DosTimeToSeconds(uint32_t dosDate, uint32_t dosTime);

/*
 * The conversion of many DOS times at once (the members of one mount),
 * giving what DosTimeToSeconds gives, with fewer look-ups of the zone. A
 * day whose first and last times (hour fields run to 31, minutes to 63)
 * lie the same distance apart in seconds as in local time has one UTC
 * offset at both ends; a time of it whose hour has that offset at its
 * start and at its end is converted by arithmetic from the day's first
 * time. A zone that changes its offset and back within the day (a TZ
 * rule may) is so followed hour by hour: a change and back within less
 * than an hour is not seen, and a time that occurs twice on such a day
 * gives the instant with the day's offset, which may be the other of the
 * two. Other days, and other hours, convert each time on its own. The
 * days last met are remembered in a small table.
 */
struct DosTimeBatch {
    struct Day {
	uint32_t date;		/* DOS date + 1; 0: slot unused */
	int uniform;		/* the same offset at both ends */
	Tcl_WideInt start;	/* seconds of its 00:00:00 */
	Tcl_WideInt offset;	/* the offset that start is taken with */
	uint64_t looked;	/* bit k: the offset k hours after start
				 * looked at */
	uint64_t same;		/* bit k: it was `offset` */
    } days[256];
};

void		DosTimeBatchInit(DosTimeBatch *batch);
Tcl_WideInt	DosTimeBatchConvert(DosTimeBatch *batch, uint32_t dosDate,
		    uint32_t dosTime);

/*
 * The DOS time (low half) and date (high half) of seconds since the epoch,
 * in local time, odd seconds rounded down. Times before 1980 or that the
 * platform cannot convert give 1 January 1980 00:00:00; times after 2107
 * give 31 December 2107 23:59:58.
 */
uint32_t	DosTimeFromSeconds(Tcl_WideInt seconds);

#endif /* CAPSULE_ARCHIVEFS_DOSTIME_H */

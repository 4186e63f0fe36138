/*
 * dostime.cpp --
 *
 *	DOS dates and times to and from seconds since the epoch. Local time
 *	is worked out from the platform's broken-down local time of an
 *	instant: the difference between that broken-down time, counted as
 *	if it were UTC, and the instant is the zone's offset at the instant.
 *	A local time is turned into an instant the way mktime does with the
 *	daylight-saving flag left to it: guess the offset, check it at the
 *	instant it gives, and correct once.
 */

#include "archivefs/dostime.h"

#include <ctime>

#include "platform/platform.h"

static constexpr Tcl_WideInt SECONDS_PER_DAY = 86400;

/*
 *----------------------------------------------------------------------
 *
 * FloorDiv --
 *
 *	Integer division rounding toward minus infinity.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
FloorDiv(Tcl_WideInt a, Tcl_WideInt b)
{
    Tcl_WideInt q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

/*
 *----------------------------------------------------------------------
 *
 * CivilSeconds --
 *
 *	Seconds from 1970-01-01 00:00:00 to a date and time of the
 *	proleptic Gregorian calendar, all counted as UTC. The month is
 *	0-based and may lie outside 0 to 11 (whole years carry over); days,
 *	hours, minutes and seconds out of range add on linearly.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
CivilSeconds(Tcl_WideInt year, Tcl_WideInt month, Tcl_WideInt day,
	Tcl_WideInt hour, Tcl_WideInt minute, Tcl_WideInt second)
{
    year += FloorDiv(month, 12);
    month -= FloorDiv(month, 12) * 12;

    /* Days from the civil date, counting years from March. */
    Tcl_WideInt y = month < 2 ? year - 1 : year;
    Tcl_WideInt era = FloorDiv(y, 400);
    Tcl_WideInt yearOfEra = y - era * 400;
    Tcl_WideInt monthFromMarch = month < 2 ? month + 10 : month - 2;
    Tcl_WideInt dayOfYear = (153 * monthFromMarch + 2) / 5;
    Tcl_WideInt dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100
	    + dayOfYear;
    Tcl_WideInt days = era * 146097 + dayOfEra - 719468 + (day - 1);

    return days * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

/*
 *----------------------------------------------------------------------
 *
 * UtcOffset --
 *
 *	The local time zone's offset from UTC at an instant.
 *
 * Results:
 *	1 with the seconds east of UTC in *offsetPtr, or 0 when the
 *	platform cannot convert the instant.
 *
 *----------------------------------------------------------------------
 */

static int
UtcOffset(Tcl_WideInt t, Tcl_WideInt *offsetPtr)
{
    struct tm tm;

    if (PlatformLocalTime(t, &tm) != 0) {
	return 0;
    }
    *offsetPtr = CivilSeconds((Tcl_WideInt) tm.tm_year + 1900, tm.tm_mon,
	    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) - t;
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * DosTimeToSeconds --
 *
 *	Turns a DOS date (day in bits 0-4, month 5-8, years since 1980
 *	9-15) and time (seconds / 2 in bits 0-4, minutes 5-10, hours
 *	11-15), taken as local time, into seconds since the epoch. A local
 *	time that occurs twice (when the clocks go back) gives the instant
 *	the first guess lands on; one that does not occur (when they go
 *	forward) is taken with the offset in force before the change, as
 *	mktime takes it.
 *
 * Results:
 *	Seconds since the epoch; the local time counted as UTC when the
 *	platform cannot convert it.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

Tcl_WideInt
DosTimeToSeconds(uint32_t dosDate, uint32_t dosTime)
{
    const Tcl_WideInt local = CivilSeconds(
	    1980 + (Tcl_WideInt) ((dosDate >> 9) & 0x7F),
	    (Tcl_WideInt) ((dosDate >> 5) & 0x0F) - 1,
	    (Tcl_WideInt) (dosDate & 0x1F),
	    (Tcl_WideInt) ((dosTime >> 11) & 0x1F),
	    (Tcl_WideInt) ((dosTime >> 5) & 0x3F),
	    (Tcl_WideInt) (dosTime & 0x1F) * 2);
    Tcl_WideInt guess, first, second;

    if (!UtcOffset(local, &guess)) {
	return local;
    }
    const Tcl_WideInt t1 = local - guess;
    if (!UtcOffset(t1, &first)) {
	return t1;
    }
    if (first == guess) {
	return t1;
    }
    const Tcl_WideInt t2 = local - first;
    if (!UtcOffset(t2, &second)) {
	return t2;
    }
    if (second == first) {
	return t2;
    }
    /* In the gap the clocks jumped over: the offset of the earlier
     * instant is the one before the jump. */
    return local - (t1 < t2 ? first : second);
}

/*
 *----------------------------------------------------------------------
 *
 * DosTimeBatchInit, DosTimeBatchConvert --
 *
 *	Conversion of a batch of DOS times with the days' offsets
 *	remembered (dostime.h). A day is looked at once while it stays in
 *	its slot: its first and its last time are converted in full, and
 *	when they lie as far apart as their fields say, every time of the
 *	day is its first plus the time's own fields.
 *
 * Results:
 *	Seconds since the epoch, as DosTimeToSeconds gives them.
 *
 *----------------------------------------------------------------------
 */

void
DosTimeBatchInit(DosTimeBatch *batch)
{
    for (DosTimeBatch::Day &day : batch->days) {
	day.date = 0;
    }
}

Tcl_WideInt
DosTimeBatchConvert(DosTimeBatch *batch, uint32_t dosDate, uint32_t dosTime)
{
    const std::size_t slots = sizeof(batch->days) / sizeof(batch->days[0]);
    DosTimeBatch::Day &day = batch->days[(dosDate ^ (dosDate >> 8)) % slots];

    if (day.date != dosDate + 1) {
	/* The last time of the day's fields: 31:63:62. */
	const uint32_t lastTime = 31u << 11 | 63u << 5 | 31u;
	const Tcl_WideInt span = 31 * 3600 + 63 * 60 + 62;
	day.date = dosDate + 1;
	day.start = DosTimeToSeconds(dosDate, 0);
	day.uniform = DosTimeToSeconds(dosDate, lastTime) - day.start == span;
    }
    if (!day.uniform) {
	return DosTimeToSeconds(dosDate, dosTime);
    }
    return day.start + (Tcl_WideInt) ((dosTime >> 11) & 0x1F) * 3600
	    + (Tcl_WideInt) ((dosTime >> 5) & 0x3F) * 60
	    + (Tcl_WideInt) (dosTime & 0x1F) * 2;
}

/*
 *----------------------------------------------------------------------
 *
 * DosTimeFromSeconds --
 *
 *	The DOS time and date of an instant in local time (see dostime.h
 *	for the range).
 *
 * Results:
 *	The time in the low 16 bits, the date in the high 16 bits.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

uint32_t
DosTimeFromSeconds(Tcl_WideInt seconds)
{
    struct tm tm;

    if (PlatformLocalTime(seconds, &tm) != 0 || tm.tm_year < 80) {
	return (uint32_t) ((0u << 9 | 1u << 5 | 1u) << 16);
    }
    if (tm.tm_year > 207) {
	return (uint32_t) ((127u << 9 | 12u << 5 | 31u) << 16
		| (23u << 11 | 59u << 5 | 29u));
    }
    uint32_t time = (uint32_t) (tm.tm_hour << 11 | tm.tm_min << 5
	    | tm.tm_sec / 2);
    uint32_t date = (uint32_t) ((tm.tm_year - 80) << 9
	    | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return date << 16 | time;
}

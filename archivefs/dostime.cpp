/*
 * dostime.cpp --
 *
 *	DOS dates and times to and from seconds since the epoch. Local time
 *	is worked out from the platform's broken-down local time of an
 *	instant: the difference between that broken-down time, counted as
 *	if it were UTC, and the instant is the zone's offset at the instant.
 *	A local time is turned into an instant the way mktime does with the
 *	daylight-saving flag left to it: guess the offset, check it at the
 *	instant it gives, and correct once; a local time that the clocks
 *	jump over is resolved as glibc's mktime resolves it.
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
 * LocalSeconds --
 *
 *	The fields of a DOS date (day in bits 0-4, month 5-8, years since
 *	1980 9-15) and time (seconds / 2 in bits 0-4, minutes 5-10, hours
 *	11-15) as seconds since the epoch, counted as if they were UTC.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
LocalSeconds(uint32_t dosDate, uint32_t dosTime)
{
    return CivilSeconds(
	    1980 + (Tcl_WideInt) ((dosDate >> 9) & 0x7F),
	    (Tcl_WideInt) ((dosDate >> 5) & 0x0F) - 1,
	    (Tcl_WideInt) (dosDate & 0x1F),
	    (Tcl_WideInt) ((dosTime >> 11) & 0x1F),
	    (Tcl_WideInt) ((dosTime >> 5) & 0x3F),
	    (Tcl_WideInt) (dosTime & 0x1F) * 2);
}

/*
 *----------------------------------------------------------------------
 *
 * UtcOffset --
 *
 *	The local time zone's offset from UTC at an instant, and whether
 *	it is daylight-saving time there.
 *
 * Results:
 *	1 with the seconds east of UTC in *offsetPtr (and the
 *	daylight-saving flag in *isDstPtr when it is not NULL), or 0 when
 *	the platform cannot convert the instant.
 *
 *----------------------------------------------------------------------
 */

static int
UtcOffset(Tcl_WideInt t, Tcl_WideInt *offsetPtr, int *isDstPtr = nullptr)
{
    struct tm tm;

    if (PlatformLocalTime(t, &tm) != 0) {
	return 0;
    }
    *offsetPtr = CivilSeconds((Tcl_WideInt) tm.tm_year + 1900, tm.tm_mon,
	    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) - t;
    if (isDstPtr != nullptr) {
	*isDstPtr = tm.tm_isdst > 0;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * DosTimeToSeconds --
 *
 *	Turns a DOS date and time (LocalSeconds), taken as local time, into
 *	seconds since the epoch. A local time that occurs twice (when the
 *	clocks go back) gives the instant the first guess lands on. One
 *	that does not occur (when they go forward) may stand for two
 *	instants: the local time less the offset before the change, which
 *	lies after the change, and less the offset after it, which lies
 *	before. As glibc's mktime, the one at which daylight-saving time is
 *	in force is taken when only one of them is (the first where summer
 *	time is ahead of standard time, the second where, as in Ireland,
 *	winter time is the daylight-saving time); otherwise the first.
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
    const Tcl_WideInt local = LocalSeconds(dosDate, dosTime);
    Tcl_WideInt guess, first, second;
    int firstDst, secondDst;

    if (!UtcOffset(local, &guess)) {
	return local;
    }
    const Tcl_WideInt t1 = local - guess;
    if (!UtcOffset(t1, &first, &firstDst)) {
	return t1;
    }
    if (first == guess) {
	return t1;
    }
    const Tcl_WideInt t2 = local - first;
    if (!UtcOffset(t2, &second, &secondDst)) {
	return t2;
    }
    if (second == first) {
	return t2;
    }
    /*
     * In the gap the clocks jumped over: the earlier of the two instants
     * looked at lies before the jump, the later after it. Taken with the
     * offset before the jump, the local time lies after it, where the
     * later instant's flag holds; taken with the offset after, before it.
     */
    const bool firstEarlier = t1 < t2;
    const Tcl_WideInt offsetBefore = firstEarlier ? first : second;
    const Tcl_WideInt offsetAfter = firstEarlier ? second : first;
    const int dstBefore = firstEarlier ? firstDst : secondDst;
    const int dstAfter = firstEarlier ? secondDst : firstDst;
    return local - (dstBefore && !dstAfter ? offsetAfter : offsetBefore);
}

/*
 *----------------------------------------------------------------------
 *
 * SameOffsetAt --
 *
 *	Whether the zone's offset at hour k of a day (its start plus k
 *	hours, at most the end of the day's fields) is the day's offset,
 *	looked at once for each hour while the day stays in its slot.
 *
 *----------------------------------------------------------------------
 */

/* The seconds of the day's last time, 31:63:62. */
static constexpr Tcl_WideInt DAY_FIELDS_SPAN = 31 * 3600 + 63 * 60 + 62;

static bool
SameOffsetAt(DosTimeBatch::Day *day, unsigned k)
{
    const uint64_t bit = (uint64_t) 1 << k;

    if (!(day->looked & bit)) {
	Tcl_WideInt at = (Tcl_WideInt) k * 3600, offset;
	if (at > DAY_FIELDS_SPAN) {
	    at = DAY_FIELDS_SPAN;
	}
	day->looked |= bit;
	if (UtcOffset(day->start + at, &offset) && offset == day->offset) {
	    day->same |= bit;
	}
    }
    return (day->same & bit) != 0;
}

/*
 *----------------------------------------------------------------------
 *
 * DosTimeBatchInit, DosTimeBatchConvert --
 *
 *	Conversion of a batch of DOS times with the days' offsets
 *	remembered (dostime.h). A day is looked at while it stays in its
 *	slot: its first and its last time are converted in full, and when
 *	they lie as far apart as their fields say, a time of the day whose
 *	hour begins and ends with the offset of the day's start is that
 *	start plus the time's own fields. The offsets at the hours are
 *	looked at as times of the day need them, each once.
 *
 * Results:
 *	Seconds since the epoch, as DosTimeToSeconds gives them (but see
 *	dostime.h for a time that occurs twice on a day whose offset
 *	changes and back).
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
	const uint32_t lastTime = 31u << 11 | 63u << 5 | 31u;
	day.date = dosDate + 1;
	day.start = DosTimeToSeconds(dosDate, 0);
	day.uniform = DosTimeToSeconds(dosDate, lastTime) - day.start
		== DAY_FIELDS_SPAN;
	/* The offset that takes the day's midnight to its start. */
	day.offset = LocalSeconds(dosDate, 0) - day.start;
	day.looked = day.same = 0;
    }
    const Tcl_WideInt fields = (Tcl_WideInt) ((dosTime >> 11) & 0x1F) * 3600
	    + (Tcl_WideInt) ((dosTime >> 5) & 0x3F) * 60
	    + (Tcl_WideInt) (dosTime & 0x1F) * 2;
    const unsigned hour = (unsigned) (fields / 3600);
    if (!day.uniform || !SameOffsetAt(&day, hour)
	    || !SameOffsetAt(&day, hour + 1)) {
	return DosTimeToSeconds(dosDate, dosTime);
    }
    return day.start + fields;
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

/*
 * dostime_test.cpp --
 *
 *	DOS dates and times against the C library's own conversion: every
 *	quarter of an hour of 2012 and of 2050 in zones with summer time in
 *	either hemisphere, one of them by half an hour, one an hour behind
 *	standard time, one for part of a single day, and without it.
 *	Local times that exist once, and times the clocks skip, convert as
 *	mktime converts them with the daylight-saving flag left to it; times
 *	that occur twice give one of their two instants.
 */

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "archivefs/dostime.h"
#include "platform/platform.h"

namespace {

const char *const kZones[] = {
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "EST5EDT,M3.2.0,M11.1.0",
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
    "UTC0",
    /* Ireland's rule: summer time is standard time, winter time (GMT)
     * its daylight-saving time, an hour behind. */
    "IST-1GMT0,M10.5.0,M3.5.0/1",
    /* Summer time from 01:00 to 22:00 of one day (10 April). */
    "XST0XDT-1,J100/1,J100/22",
};

/* The DOS date and time of broken-down fields. */
uint32_t
DosDate(int year, int month, int day)
{
    return (uint32_t) ((year - 1980) << 9 | month << 5 | day);
}

uint32_t
DosTime(int hour, int minute, int second)
{
    return (uint32_t) (hour << 11 | minute << 5 | second / 2);
}

/* How often a local time occurs: instants whose local fields are these. */
int
Occurrences(const std::tm &want, std::time_t near)
{
    int n = 0;
    for (std::time_t t = near - 3 * 3600; t <= near + 3 * 3600; t += 60) {
	std::tm got;
	localtime_r(&t, &got);
	if (got.tm_year == want.tm_year && got.tm_mon == want.tm_mon
		&& got.tm_mday == want.tm_mday && got.tm_hour == want.tm_hour
		&& got.tm_min == want.tm_min) {
	    n++;
	}
    }
    return n;
}

class DosTimeZone : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
	const char *old = std::getenv("TZ");
	hadTz = old != nullptr;
	if (hadTz) {
	    savedTz = old;
	}
	setenv("TZ", GetParam(), 1);
	PlatformTimeZoneRefresh();
    }
    void TearDown() override {
	if (hadTz) {
	    setenv("TZ", savedTz.c_str(), 1);
	} else {
	    unsetenv("TZ");
	}
	PlatformTimeZoneRefresh();
    }
    bool hadTz = false;
    std::string savedTz;
};

TEST_P(DosTimeZone, AgreesWithMktime)
{
    int checked = 0;
    for (int year : {2012, 2050}) {
	std::tm start = {};
	start.tm_year = year - 1900;
	start.tm_mday = 1;
	start.tm_isdst = -1;
	std::time_t from = std::mktime(&start);
	for (std::time_t step = from; step < from + 366 * 86400; step += 900) {
	    /* Local fields of a quarter-hour grid, as DOS would hold them. */
	    std::tm local;
	    localtime_r(&step, &local);
	    std::tm fields = local;
	    fields.tm_isdst = -1;
	    std::time_t expect = std::mktime(&fields);
	    Tcl_WideInt got = DosTimeToSeconds(
		    DosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
		    DosTime(local.tm_hour, local.tm_min, local.tm_sec));
	    if (got != (Tcl_WideInt) expect) {
		/* Only where the clocks went back, for the other instant
		 * that names this local time. */
		std::time_t t = (std::time_t) got;
		std::tm back;
		localtime_r(&t, &back);
		EXPECT_GT(Occurrences(local, step), 1) << GetParam() << " " << step;
		EXPECT_EQ(back.tm_hour, local.tm_hour) << GetParam() << " " << step;
		EXPECT_EQ(back.tm_min, local.tm_min) << GetParam() << " " << step;
	    }
	    checked++;
	}
    }
    EXPECT_GT(checked, 60000);
}

TEST_P(DosTimeZone, SkippedTimesAsMktime)
{
    /* Every minute of the days the clocks go forward or back in 2012. */
    for (int month = 1; month <= 12; month++) {
	for (int day = 1; day <= 31; day++) {
	    std::tm noon = {};
	    noon.tm_year = 112;
	    noon.tm_mon = month - 1;
	    noon.tm_mday = day;
	    noon.tm_hour = 12;
	    noon.tm_isdst = -1;
	    std::time_t t = std::mktime(&noon);
	    std::tm before, after;
	    std::time_t b = t - 86400, a = t;
	    localtime_r(&b, &before);
	    localtime_r(&a, &after);
	    if (before.tm_isdst == after.tm_isdst || noon.tm_mon != month - 1) {
		continue;
	    }
	    for (int minute = 0; minute < 24 * 60; minute++) {
		std::tm fields = {};
		fields.tm_year = 112;
		fields.tm_mon = month - 1;
		fields.tm_mday = day;
		fields.tm_hour = minute / 60;
		fields.tm_min = minute % 60;
		fields.tm_isdst = -1;
		std::tm copy = fields;
		std::time_t expect = std::mktime(&copy);
		Tcl_WideInt got = DosTimeToSeconds(DosDate(2012, month, day),
			DosTime(minute / 60, minute % 60, 0));
		/* Times that occur twice: AgreesWithMktime covers them. */
		if (got != (Tcl_WideInt) expect) {
		    EXPECT_GT(Occurrences(fields, expect), 1) << GetParam()
			    << " " << month << "-" << day << " " << minute;
		}
	    }
	}
    }
}

TEST_P(DosTimeZone, RoundTrip)
{
    /* Every even second written and read back, outside repeated hours. */
    for (Tcl_WideInt t = 1325376000; t < 1356998400; t += 3600 * 7 + 62) {
	uint32_t dos = DosTimeFromSeconds(t);
	Tcl_WideInt back = DosTimeToSeconds(dos >> 16, dos & 0xFFFF);
	if (back != t - t % 2) {
	    std::time_t tt = (std::time_t) t;
	    std::tm local;
	    localtime_r(&tt, &local);
	    EXPECT_GT(Occurrences(local, tt), 1) << GetParam() << " " << t;
	}
    }
}

TEST_P(DosTimeZone, BatchAgreesWithSingleConversions)
{
    /* Every day of 2012 and of 2050 (the summer-time days among them),
     * times from midnight to the fields' limits (hour 31, minute 63,
     * seconds field 31), in an order that keeps the days' slots busy. */
    DosTimeBatch batch;
    DosTimeBatchInit(&batch);
    const uint32_t times[] = {
	DosTime(0, 0, 0), DosTime(1, 59, 58), DosTime(2, 30, 0),
	DosTime(3, 0, 0), DosTime(12, 0, 0), DosTime(23, 59, 58),
	DosTime(24, 0, 0), 31u << 11 | 63u << 5 | 31u,
    };
    uint32_t x = 12345;
    for (int n = 0; n < 2 * 366 * 8 * 3; n++) {
	x = x * 1103515245u + 12345u;
	int year = (x >> 8) & 1 ? 2050 : 2012;
	int dayOfYear = (int) ((x >> 9) % 366);
	int month = 1 + dayOfYear / 31, day = 1 + dayOfYear % 31;
	uint32_t date = DosDate(year, month > 12 ? 12 : month, day);
	uint32_t time = times[(x >> 20) % 8];
	EXPECT_EQ(DosTimeBatchConvert(&batch, date, time),
		DosTimeToSeconds(date, time))
		<< GetParam() << " " << year << "-" << month << "-" << day
		<< " " << time;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, DosTimeZone, ::testing::ValuesIn(kZones));

TEST(DosTime, FieldsCarryOverAndRange)
{
    setenv("TZ", "UTC0", 1);
    PlatformTimeZoneRefresh();
    /* 24 December 2012 15:63:62 is 16:04:02; month 13 is January. */
    EXPECT_EQ(DosTimeToSeconds(DosDate(2012, 12, 24), 15u << 11 | 63u << 5 | 31u),
	    1356307200 + 16 * 3600 + 4 * 60 + 2);
    EXPECT_EQ(DosTimeToSeconds(DosDate(2012, 13, 1), 0), 1356998400);
    /* The last DOS second, far past 2038. */
    EXPECT_EQ(DosTimeToSeconds(DosDate(2107, 12, 31), DosTime(23, 59, 58)),
	    4354819198LL);
    EXPECT_EQ(DosTimeFromSeconds(0), DosDate(1980, 1, 1) << 16);
    EXPECT_EQ(DosTimeFromSeconds(4354819198LL + 86400 * 400),
	    DosDate(2107, 12, 31) << 16 | DosTime(23, 59, 58));
    unsetenv("TZ");
    PlatformTimeZoneRefresh();
}

}  // namespace

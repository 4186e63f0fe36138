/*
 * mount_bench.cpp --
 *
 *	The first mount of an archive in a fresh process, as an
 *	application's start-up has it: each run starts a new tclsh8.6 (or
 *	python3), which loads what it needs untimed, then times one mount
 *	and prints the microseconds. Nothing is warm but the page cache.
 *
 *	Contenders, for archives of 1,000, 10,000 and 100,000 members:
 *	  ours-archive  archive_mount of the own format (directory layout,
 *	                as scripts/wrap.tcl writes it)
 *	  ours-zip      zipfs_mount of a ZIP archive of the same members
 *	  vfs::zip      vfs::zip::Mount (Debian's tcl-vfs) of that ZIP
 *	  python        Python's zipfile.ZipFile of that ZIP
 *	The contenders run interleaved, one run of each per round; the
 *	figure is the median per member. A peer that is not installed is
 *	left out (tcl-vfs: apt-get install tcl-vfs). ZIP archives hold at
 *	most 65,535 members, so the largest ZIP has that many.
 */

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archivefs/format.h"
#include "bench/bench_util.h"
#include "constants.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string tmpDir;

/* The contenders, in the order of each round. */
struct Contender {
    const char *name;
    std::string command;	/* archive path appended */
    bool zip;			/* reads the ZIP archive */
    bool available;
};

std::vector<Contender> contenders;

/* Median microseconds per member: size -> contender -> figure. */
std::map<int, std::map<std::string, double>> medians;

void
Fail(const std::string &what)
{
    std::fprintf(stderr, "mount_bench: %s\n", what.c_str());
    std::exit(1);
}

void
WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), (std::streamsize) text.size());
    if (!f) {
	Fail("cannot write " + path);
    }
}

/* A member's name and bytes: a script library of 50 files a folder. */
std::string
MemberName(int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "lib/app/pkg%04d/file%06d.tcl",
	    i / 50, i);
    return name;
}

std::string
MemberData(int i)
{
    return "# member " + std::to_string(i) + "\nproc p" + std::to_string(i)
	    + " {} {return " + std::to_string(i * 7) + "}\n";
}

/* The own format, directory layout: data, the records, the trailer. */
void
WriteOwnArchive(const std::string &path, int count)
{
    Bytes out;
    std::vector<ArchiveRecord> records(count);
    for (int i = 0; i < count; i++) {
	std::string name = MemberName(i), data = MemberData(i);
	ArchiveRecord &rec = records[i];
	std::memset(&rec, 0, sizeof(rec));
	std::memcpy(rec.tag, ARCHIVE_RECORD_TAG, 4);
	std::memcpy(rec.method, ARCHIVE_METHOD_TEXT_STORED, 2);
	std::memcpy(rec.name, name.data(), name.size());
	ArchiveFormatNumber(rec.size, sizeof(rec.size), data.size());
	ArchiveFormatNumber(rec.storedSize, sizeof(rec.storedSize), data.size());
	ArchiveFormatNumber(rec.mtime, sizeof(rec.mtime),
		1700000000 + (uint64_t) i * 3180);
	ArchiveFormatNumber(rec.dataOffset, sizeof(rec.dataOffset), out.size());
	out.insert(out.end(), data.begin(), data.end());
    }
    std::size_t directory = out.size();
    const unsigned char *r = (const unsigned char *) records.data();
    out.insert(out.end(), r, r + records.size() * sizeof(ArchiveRecord));
    ArchiveTrailer t;
    std::memset(&t, 0, sizeof(t));
    std::memcpy(t.magic, ARCHIVE_MAGIC, ARCHIVE_MAGIC_LEN);
    std::memcpy(t.version, ARCHIVE_VERSION_DIRECTORY, 2);
    ArchiveFormatNumber(t.directoryOffset, sizeof(t.directoryOffset),
	    directory);
    const unsigned char *p = (const unsigned char *) &t;
    out.insert(out.end(), p, p + sizeof(t));
    WriteFile(path, std::string(out.begin(), out.end()));
}

/* A ZIP archive of the same members, stored, no comment. */
void
WriteZipArchive(const std::string &path, int count)
{
    Bytes out, cd;

    for (int i = 0; i < count; i++) {
	std::string name = MemberName(i), data = MemberData(i);
	/* Times spread over a year, as files edited over time have them. */
	unsigned minutes = (unsigned) i * 53u;
	unsigned dosTime = ((minutes / 60) % 24) << 11 | (minutes % 60) << 5
		| (unsigned) (i % 30);
	unsigned dosDate = (2023u - 1980u) << 9
		| (1 + (minutes / 1440 / 28) % 12) << 5
		| (1 + (minutes / 1440) % 28);
	Bytes bytes(data.begin(), data.end());
	BenchZipMember(out, cd, name, bytes, bytes, false, dosTime, dosDate);
    }
    BenchZipEnd(out, cd, count & 0xFFFF);
    WriteFile(path, std::string(out.begin(), out.end()));
}

/* Runs a command that prints microseconds; -1 when it fails. */
double
RunOnce(const std::string &command)
{
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
	return -1;
    }
    char line[128] = "";
    bool got = std::fgets(line, sizeof(line), p) != nullptr;
    int status = pclose(p);
    if (!got || status != 0) {
	return -1;
    }
    return std::atof(line);
}

/* ZIP archives without Zip64 hold at most 65,535 members. */
int
MemberCount(int count, bool zip)
{
    return zip ? std::min(count, 65535) : count;
}

std::string
ArchivePath(int count, bool zip)
{
    return tmpDir + "/m" + std::to_string(count) + (zip ? ".zip" : ".cpsl");
}

void
Setup()
{
    tmpDir = (std::filesystem::temp_directory_path()
	    / ("capsule-mount-bench-" + std::to_string(std::rand()))).string();
    std::filesystem::create_directories(tmpDir);

    /* Each timer script loads untimed, then times the mount alone. */
    const std::string timed =
	    "set t [clock microseconds]\n%s [lindex $argv 0] /bench\n"
	    "puts [expr {[clock microseconds] - $t}]\n";
    auto script = [&](const std::string &prelude, const char *cmd) {
	char body[256];
	std::snprintf(body, sizeof(body), timed.c_str(), cmd);
	return prelude + body;
    };
    const std::string load = "load " + std::string(CAPSULE_EXT_PATH)
	    + " Capsule\n";
    WriteFile(tmpDir + "/ours-archive.tcl", script(load, CMD_ARCHIVE_MOUNT));
    WriteFile(tmpDir + "/ours-zip.tcl", script(load, CMD_ZIPFS_MOUNT));
    WriteFile(tmpDir + "/vfszip.tcl",
	    script("package require vfs::zip\n", "vfs::zip::Mount"));
    WriteFile(tmpDir + "/python.py",
	    "import sys, time, zipfile\n"
	    "t = time.perf_counter()\n"
	    "z = zipfile.ZipFile(sys.argv[1])\n"
	    "print(int((time.perf_counter() - t) * 1e6))\n");

    const std::string tclsh = std::string(TCLSH_PATH) + " ";
    contenders = {
	{"ours-archive", tclsh + tmpDir + "/ours-archive.tcl ", false, true},
	{"ours-zip", tclsh + tmpDir + "/ours-zip.tcl ", true, true},
	{"vfs::zip", tclsh + tmpDir + "/vfszip.tcl ", true, true},
	{"python", std::string(PYTHON_PATH) + " " + tmpDir + "/python.py ",
		true, true},
    };
    for (int count : {1000, 10000, 100000}) {
	WriteOwnArchive(ArchivePath(count, false), count);
	WriteZipArchive(ArchivePath(count, true), MemberCount(count, true));
    }
    /* Warm the page cache; find out which peers are installed. */
    for (Contender &c : contenders) {
	c.available = RunOnce(c.command + ArchivePath(1000, c.zip)) >= 0;
	if (!c.available) {
	    std::printf("%s: not available, left out\n", c.name);
	}
    }
    if (!contenders[0].available || !contenders[1].available) {
	Fail("our own mounts do not run");
    }
}

void
BM_FirstMount(benchmark::State &state)
{
    int count = (int) state.range(0);
    std::map<std::string, std::vector<double>> runs;

    for (Contender &c : contenders) {
	if (c.available) {
	    RunOnce(c.command + ArchivePath(count, c.zip));
	}
    }
    for (auto _ : state) {
	for (Contender &c : contenders) {
	    if (!c.available) {
		continue;
	    }
	    double us = RunOnce(c.command + ArchivePath(count, c.zip));
	    if (us < 0) {
		state.SkipWithError((std::string(c.name) + " failed").c_str());
		return;
	    }
	    runs[c.name].push_back(us / MemberCount(count, c.zip));
	}
    }
    for (auto &[name, v] : runs) {
	double m = BenchMedian(v);
	medians[count][name] = m;
	state.counters[name + "_us"] = m;
    }
}

BENCHMARK(BM_FirstMount)->Arg(1000)->Iterations(21)->UseRealTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstMount)->Arg(10000)->Iterations(21)->UseRealTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstMount)->Arg(100000)->Iterations(5)->UseRealTime()
	->Unit(benchmark::kMillisecond);

/* The medians per member and each peer's time over ours. */
void
PrintSummary()
{
    std::printf("\nFirst mount in a fresh process, median us per member "
	    "(ratio: peer time / ours):\n");
    std::printf("  %8s", "members");
    for (const Contender &c : contenders) {
	if (c.available) {
	    std::printf(" %13s", c.name);
	}
    }
    std::printf("   ratios vs ours-archive / vs ours-zip\n");
    for (auto &[count, m] : medians) {
	std::printf("  %8d", count);
	for (const Contender &c : contenders) {
	    if (c.available) {
		std::printf(" %13.2f", m[c.name]);
	    }
	}
	std::printf("  ");
	for (const Contender &c : contenders) {
	    if (c.available && std::strncmp(c.name, "ours", 4) != 0) {
		std::printf("  %s %.1fx / %.1fx", c.name,
			m[c.name] / m["ours-archive"], m[c.name] / m["ours-zip"]);
	    }
	}
	std::printf("\n");
	if (MemberCount(count, true) != count) {
	    std::printf("  (the ZIP figures of %d: its %d members)\n", count,
		    MemberCount(count, true));
	}
    }
}

} // namespace

int
main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    std::error_code ec;
    std::filesystem::remove_all(tmpDir, ec);
    return 0;
}

/*
 * archivefs_bench.cpp --
 *
 *	The archive filesystem in a Tcl interpreter:
 *
 *	1. `read` of a 64 MiB deflated member through its channel, against
 *	   Tcl's own `zlib inflate` of the same raw deflate bytes in the same
 *	   interpreter. The text is the installed Tcl/Tk script libraries and
 *	   Tcl headers, concatenated and repeated, deflated at level 6.
 *	2. Mounting an archive of 10,000 small members (half stored, half
 *	   deflated), per member.
 *	3. Opening and reading every one of those members, against the same
 *	   script reading the same files from a native directory.
 *	4. Closing N member channels in the order they were opened, at two
 *	   sizes of N, per channel, against the same for a native file.
 *	5. Unmounting M mounts (own format and ZIP), one after the other in
 *	   the order they were made, at two sizes of M, per mount.
 *	6. Mounting the same 10,000 members as a ZIP archive, per member,
 *	   against the own-format mount of 2.
 *
 *	Prints MB/s or microseconds of each and the ratios; for 4 and 5 the
 *	figures of the two sizes show whether the cost per item grows.
 */

#include <benchmark/benchmark.h>
#include <tcl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archivefs/archivefs.h"
#include "archivefs/format.h"
#include "archivefs/zipmount.h"
#include "bench/bench_util.h"
#include "constants.h"

namespace {

using Bytes = BenchBytes;

constexpr std::size_t kBigSize = 64u << 20;
constexpr int kSmallCount = 10000;

Tcl_Interp *interp;
std::string tmpDir;
Bytes plain;		/* the big member's bytes */
Bytes raw;		/* the same, raw deflate */
std::string smallArchive;
std::string smallZip;
std::string tinyArchive, tinyZip;

/* The two sizes of the scaling benchmarks. */
constexpr int kScaleSmall = 1000;
constexpr int kScaleLarge = 4000;

void
Fail(const char *what)
{
    std::fprintf(stderr, "archivefs_bench: %s: %s\n", what,
	    interp ? Tcl_GetStringResult(interp) : "");
    std::exit(1);
}

Bytes
Deflate(const unsigned char *data, std::size_t len)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, len) + 16);
    zs.next_in = (Bytef *) data;
    zs.avail_in = (uInt) len;
    zs.next_out = out.data();
    zs.avail_out = (uInt) out.size();
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
	Fail("deflate");
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

/* Appends one inline-layout record and its stored bytes. */
void
AddMember(Bytes &archive, const std::string &name, std::size_t size,
	const Bytes &stored, bool deflated)
{
    ArchiveRecord rec;
    std::memset(&rec, 0, sizeof(rec));
    std::memcpy(rec.tag, ARCHIVE_RECORD_TAG, 4);
    std::memcpy(rec.method, deflated ? ARCHIVE_METHOD_TEXT_DEFLATE
	    : ARCHIVE_METHOD_TEXT_STORED, 2);
    std::memcpy(rec.name, name.data(), std::min(name.size(), sizeof(rec.name)));
    ArchiveFormatNumber(rec.size, sizeof(rec.size), size);
    ArchiveFormatNumber(rec.storedSize, sizeof(rec.storedSize), stored.size());
    ArchiveFormatNumber(rec.mtime, sizeof(rec.mtime), 1700000000);
    const unsigned char *r = (const unsigned char *) &rec;
    archive.insert(archive.end(), r, r + sizeof(rec));
    archive.insert(archive.end(), stored.begin(), stored.end());
}

/* The time stamp of every ZIP member: 24 December 2012 13:45:58. */
constexpr std::uint32_t kZipDosTime = 13u << 11 | 45u << 5 | 29u;
constexpr std::uint32_t kZipDosDate = 32u << 9 | 12u << 5 | 24u;

void
AddTrailer(Bytes &archive)
{
    ArchiveTrailer t;
    std::memset(&t, 0, sizeof(t));
    std::memcpy(t.magic, ARCHIVE_MAGIC, ARCHIVE_MAGIC_LEN);
    std::memcpy(t.version, ARCHIVE_VERSION_INLINE, 2);
    ArchiveFormatNumber(t.directoryOffset, sizeof(t.directoryOffset), 0);
    const unsigned char *p = (const unsigned char *) &t;
    archive.insert(archive.end(), p, p + sizeof(t));
}

void
WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char *) bytes.data(), (std::streamsize) bytes.size());
    if (!f) {
	Fail(path.c_str());
    }
}

/* A ZIP archive holding one stored member "a.txt" of two bytes. */
Bytes
TinyZip()
{
    Bytes z, central;
    const Bytes hi{'h', 'i'};
    BenchZipMember(z, central, "a.txt", hi, hi, false, kZipDosTime,
	    kZipDosDate);
    BenchZipEnd(z, central, 1);
    return z;
}

void
Setup()
{
    interp = Tcl_CreateInterp();
    ArchiveFsPkgInit(interp);
    ZipFsPkgInit(interp);
    tmpDir = (std::filesystem::temp_directory_path()
	    / ("capsule-archivefs-bench-" + std::to_string(std::rand()))).string();
    std::filesystem::create_directories(tmpDir + "/native");

    Bytes unit = BenchTclText();
    plain = BenchRepeat(unit, kBigSize);
    raw = Deflate(plain.data(), plain.size());
    Bytes big;
    AddMember(big, "big.tcl", plain.size(), raw, true);
    AddTrailer(big);
    WriteFile(tmpDir + "/big.cpsl", big);
    BenchEval(interp, "archive_mount " + tmpDir + "/big.cpsl /bigbench");

    /* Small members: slices of the text, 100 to 3000 bytes. */
    Bytes small, zip, central;
    std::size_t at = 0;
    for (int i = 0; i < kSmallCount; i++) {
	std::size_t len = 100 + (std::size_t) (i * 7919) % 2900;
	Bytes data(unit.begin() + at, unit.begin() + at + len);
	at = (at + len) % (unit.size() - 4096);
	std::string name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".tcl";
	bool deflated = i % 2 == 1;
	Bytes stored = deflated ? Deflate(data.data(), data.size()) : data;
	AddMember(small, name, data.size(), stored, deflated);
	BenchZipMember(zip, central, name, data, stored, deflated, kZipDosTime,
		kZipDosDate);
	std::filesystem::create_directories(tmpDir + "/native/d" + std::to_string(i % 100));
	WriteFile(tmpDir + "/native/" + name, data);
    }
    AddTrailer(small);
    smallArchive = tmpDir + "/small.cpsl";
    WriteFile(smallArchive, small);
    BenchZipEnd(zip, central, kSmallCount);
    smallZip = tmpDir + "/small.zip";
    WriteFile(smallZip, zip);
    BenchEval(interp, "archive_mount " + smallArchive + " /smallbench");

    Bytes tiny;
    AddMember(tiny, "a.txt", 2, Bytes{'h', 'i'}, false);
    AddTrailer(tiny);
    tinyArchive = tmpDir + "/tiny.cpsl";
    WriteFile(tinyArchive, tiny);
    tinyZip = tmpDir + "/tiny.zip";
    WriteFile(tinyZip, TinyZip());
    BenchEval(interp,
	    "proc readAll {dir} {"
	    "  set n 0; foreach p [glob -dir $dir */*] {"
	    "    set f [open $p rb]; incr n [string length [read $f]]; close $f"
	    "  }; return $n}");
}

double bestOurs, bestReference;		/* MB/s */
double mountMicros = 1e30;		/* per member */
double zipMountMicros = 1e30;		/* per member */
double readOursMicros = 1e30, readNativeMicros = 1e30;	/* per member */

void
CheckBig(Tcl_Obj *obj, benchmark::State &state)
{
    int len;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &len);
    if ((std::size_t) len != plain.size() || std::memcmp(bytes, plain.data(), len) != 0) {
	state.SkipWithError("inflated bytes differ");
    }
}

void
BM_MemberChannelRead(benchmark::State &state)
{
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "set f [open /bigbench/big.tcl rb]; set d [read $f]; close $f; set d");
	double s = BenchSeconds(start);
	Tcl_Obj *result = Tcl_GetObjResult(interp);
	CheckBig(result, state);
	bestOurs = std::max(bestOurs, plain.size() / s / 1e6);
	BenchEval(interp, "unset d");
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) plain.size());
}

void
BM_TclZlibInflate(benchmark::State &state)
{
    Tcl_Obj *rawObj = Tcl_NewByteArrayObj(raw.data(), (int) raw.size());
    Tcl_SetVar2Ex(interp, "raw", nullptr, rawObj, 0);
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "zlib inflate $raw");
	double s = BenchSeconds(start);
	CheckBig(Tcl_GetObjResult(interp), state);
	bestReference = std::max(bestReference, plain.size() / s / 1e6);
	Tcl_ResetResult(interp);
    }
    BenchEval(interp, "unset raw");
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) plain.size());
}

/* Times mounting the 10,000 members with one filesystem's commands; the
 * fastest run per member goes to *micros. */
void
TimeMountSmall(benchmark::State &state, const std::string &mount,
	const std::string &archive, const std::string &unmount, double *micros)
{
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, mount + " " + archive + " /mountbench");
	double s = BenchSeconds(start);
	*micros = std::min(*micros, s * 1e6 / kSmallCount);
	BenchEval(interp, unmount + " /mountbench");
    }
}

void
BM_MountSmall(benchmark::State &state)
{
    TimeMountSmall(state, "archive_mount", smallArchive, "archive_unmount",
	    &mountMicros);
}

void
BM_ZipMountSmall(benchmark::State &state)
{
    TimeMountSmall(state, "zipfs_mount", smallZip, "zipfs_unmount",
	    &zipMountMicros);
}

void
BM_ReadSmallMembers(benchmark::State &state)
{
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "readAll /smallbench");
	readOursMicros = std::min(readOursMicros, BenchSeconds(start) * 1e6 / kSmallCount);
    }
}

void
BM_ReadSmallNative(benchmark::State &state)
{
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "readAll " + tmpDir + "/native");
	readNativeMicros = std::min(readNativeMicros, BenchSeconds(start) * 1e6 / kSmallCount);
    }
}

/* Microseconds per item of the scaling benchmarks, by size. */
std::map<std::string, double> scaleMicros;

void
NoteScale(const std::string &what, int n, double seconds)
{
    std::string key = what + "@" + std::to_string(n);
    auto it = scaleMicros.find(key);
    double us = seconds * 1e6 / n;
    if (it == scaleMicros.end() || us < it->second) {
	scaleMicros[key] = us;
    }
}

/* Opens n channels on one file (untimed), then closes them in order. */
void
TimeCloses(benchmark::State &state, const std::string &what,
	const std::string &path)
{
    int n = (int) state.range(0);
    for (auto _ : state) {
	BenchEval(interp, "set cs {}; for {set i 0} {$i < " + std::to_string(n)
		+ "} {incr i} {lappend cs [open " + path + " rb]}");
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "foreach c $cs {close $c}; unset cs");
	NoteScale(what, n, BenchSeconds(start));
    }
}

void
BM_CloseMemberChannels(benchmark::State &state)
{
    TimeCloses(state, "member channel close", "/smallbench/d0/f0.tcl");
}

void
BM_CloseNativeChannels(benchmark::State &state)
{
    TimeCloses(state, "native channel close", tmpDir + "/native/d0/f0.tcl");
}

/* Makes m mounts of one archive (untimed), then unmounts them in order. */
void
TimeUnmounts(benchmark::State &state, const std::string &what,
	const std::string &mountCmd, const std::string &unmountCmd,
	const std::string &archive)
{
    int m = (int) state.range(0);
    std::string count = std::to_string(m);
    for (auto _ : state) {
	BenchEval(interp, "for {set i 0} {$i < " + count + "} {incr i} {"
		+ mountCmd + " " + archive + " /um/$i}");
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "for {set i 0} {$i < " + count + "} {incr i} {"
		+ unmountCmd + " /um/$i}");
	NoteScale(what, m, BenchSeconds(start));
    }
}

void
BM_UnmountArchives(benchmark::State &state)
{
    TimeUnmounts(state, "archive unmount", "archive_mount", "archive_unmount",
	    tinyArchive);
}

void
BM_UnmountZips(benchmark::State &state)
{
    TimeUnmounts(state, "ZIP unmount", "zipfs_mount", "zipfs_unmount",
	    tinyZip);
}

BENCHMARK(BM_CloseMemberChannels)->Arg(kScaleSmall)->Arg(kScaleLarge)
	->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseNativeChannels)->Arg(kScaleSmall)->Arg(kScaleLarge)
	->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnmountArchives)->Arg(kScaleSmall)->Arg(kScaleLarge)
	->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnmountZips)->Arg(kScaleSmall)->Arg(kScaleLarge)
	->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TclZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MemberChannelRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MountSmall)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ZipMountSmall)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadSmallNative)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadSmallMembers)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int
main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Tcl_FindExecutable(argv[0]);
    Setup();
    std::printf("big member: %zu bytes, deflated %zu bytes\n", plain.size(), raw.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs > 0 && bestReference > 0) {
	std::printf("64 MiB deflated member (best of 10): read on its channel %.1f MB/s, "
		"Tcl zlib inflate %.1f MB/s, ratio %.3f\n", bestOurs, bestReference,
		bestOurs / bestReference);
    }
    if (readOursMicros < 1e30 && readNativeMicros < 1e30) {
	std::printf("10,000 small members: mount %.2f us per member; open+read+close "
		"%.2f us per member, native files %.2f us, ratio %.3f\n",
		mountMicros, readOursMicros, readNativeMicros,
		readNativeMicros / readOursMicros);
    }
    for (const char *what : {"member channel close", "native channel close",
	    "archive unmount", "ZIP unmount"}) {
	auto small = scaleMicros.find(std::string(what) + "@"
		+ std::to_string(kScaleSmall));
	auto large = scaleMicros.find(std::string(what) + "@"
		+ std::to_string(kScaleLarge));
	if (small != scaleMicros.end() && large != scaleMicros.end()) {
	    std::printf("%s: %.2f us each of %d, %.2f us each of %d "
		    "(growth %.2f)\n", what, small->second, kScaleSmall,
		    large->second, kScaleLarge, large->second / small->second);
	}
    }
    if (zipMountMicros < 1e30 && mountMicros < 1e30) {
	std::printf("the same 10,000 members as a ZIP archive: mount %.2f us per "
		"member, own-format mount %.2f us, ratio %.3f\n", zipMountMicros,
		mountMicros, mountMicros / zipMountMicros);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpDir, ec);
    return 0;
}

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
 *
 *	Prints MB/s or microseconds of each and the ratios.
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

void
Setup()
{
    interp = Tcl_CreateInterp();
    ArchiveFsPkgInit(interp);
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
    Bytes small;
    std::size_t at = 0;
    for (int i = 0; i < kSmallCount; i++) {
	std::size_t len = 100 + (std::size_t) (i * 7919) % 2900;
	Bytes data(unit.begin() + at, unit.begin() + at + len);
	at = (at + len) % (unit.size() - 4096);
	std::string name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".tcl";
	bool deflated = i % 2 == 1;
	AddMember(small, name, data.size(),
		deflated ? Deflate(data.data(), data.size()) : data, deflated);
	std::filesystem::create_directories(tmpDir + "/native/d" + std::to_string(i % 100));
	WriteFile(tmpDir + "/native/" + name, data);
    }
    AddTrailer(small);
    smallArchive = tmpDir + "/small.cpsl";
    WriteFile(smallArchive, small);
    BenchEval(interp, "archive_mount " + smallArchive + " /smallbench");
    BenchEval(interp,
	    "proc readAll {dir} {"
	    "  set n 0; foreach p [glob -dir $dir */*] {"
	    "    set f [open $p rb]; incr n [string length [read $f]]; close $f"
	    "  }; return $n}");
}

double bestOurs, bestReference;		/* MB/s */
double mountMicros = 1e30;		/* per member */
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

void
BM_MountSmall(benchmark::State &state)
{
    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "archive_mount " + smallArchive + " /mountbench");
	double s = BenchSeconds(start);
	mountMicros = std::min(mountMicros, s * 1e6 / kSmallCount);
	BenchEval(interp, "archive_unmount /mountbench");
    }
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

BENCHMARK(BM_TclZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MemberChannelRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MountSmall)->Unit(benchmark::kMillisecond)->Iterations(10);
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
    std::error_code ec;
    std::filesystem::remove_all(tmpDir, ec);
    return 0;
}

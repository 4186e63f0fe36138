/*
 * tools_bench.cpp --
 *
 *	The archive tools against their references, in one run:
 *	- archive_add_deflated of a 64 MiB file (read from disk, deflated,
 *	  written to an archive) against Tcl's `zlib deflate` of the same
 *	  bytes already in memory, both at level 6, run in turn;
 *	- archive_encipher of a 256 MiB inline archive (four 64 MiB members)
 *	  against `openssl enc -rc4` over the same file.
 *	Prints each reference's time over ours at the end (1.0 or more: we
 *	are as fast).
 */

#include <benchmark/benchmark.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archivefs/format.h"
#include "bench/bench_util.h"
#include "constants.h"
#include "tools/tools.h"

namespace {

constexpr int DEFLATE_MIB = 64;
constexpr int ARCHIVE_MEMBERS = 4;
constexpr int MEMBER_MIB = 64;
constexpr int ARCHIVE_MIB = ARCHIVE_MEMBERS * MEMBER_MIB;
/* 16 bytes, so that OpenSSL takes the key as it is (it pads shorter ones). */
const char *const KEY = "0123456789abcdef";
const char *const KEY_HEX = "30313233343536373839616263646566";

Tcl_Interp *interp;
std::map<std::string, double> best;	/* Fastest iteration, seconds. */

/* Runs setup (untimed) and script (timed) per iteration; keeps the fastest. */
void
RunScript(benchmark::State &state, const char *name, const std::string &setup,
	const std::string &script, int mib)
{
    best[name] = BenchTimeScript(state, interp, setup, script,
	    (std::int64_t) mib << 20);
}

/* Text-like bytes: words of a small vocabulary and numbers, so that
 * deflate has the work of typical application files. */
void
FillText(std::vector<unsigned char> &chunk, uint64_t &x)
{
    static const char *const words[] = {
	"proc", "set", "return", "if", "else", "foreach", "widget", "label",
	"button", "-text", "-command", "pack", "grid", "namespace", "eval",
	"variable", "list", "dict", "string", "{", "}", "\n", "\t", "$w",
    };
    std::size_t n = 0;
    while (n < chunk.size()) {
	x ^= x << 13;
	x ^= x >> 7;
	x ^= x << 17;
	std::string piece = (x & 7) == 0 ? std::to_string((x >> 8) % 100000)
		: words[(x >> 8) % (sizeof(words) / sizeof(words[0]))];
	piece += ' ';
	for (char c : piece) {
	    if (n == chunk.size()) {
		break;
	    }
	    chunk[n++] = (unsigned char) c;
	}
    }
}

Tcl_Channel
OpenOut(const char *var)
{
    BenchEval(interp, std::string("set f [open $") + var + " wb]");
    return Tcl_GetChannel(interp, Tcl_GetStringResult(interp), nullptr);
}

/* The inline archive: record, data, record, data, ..., trailer. */
void
WriteArchive()
{
    Tcl_Channel out = OpenOut("archivePath");
    std::vector<unsigned char> chunk(1 << 20);
    uint64_t x = 0x243F6A8885A308D3ull;
    for (int m = 0; m < ARCHIVE_MEMBERS; m++) {
	ArchiveRecord rec;
	std::memset(&rec, 0, sizeof(rec));
	std::memcpy(rec.tag, ARCHIVE_RECORD_TAG, 4);
	std::memcpy(rec.method, ARCHIVE_METHOD_TEXT_STORED, 2);
	std::snprintf(rec.name, sizeof(rec.name), "member%d", m);
	ArchiveFormatNumber(rec.size, sizeof(rec.size),
		(uint64_t) MEMBER_MIB << 20);
	ArchiveFormatNumber(rec.storedSize, sizeof(rec.storedSize),
		(uint64_t) MEMBER_MIB << 20);
	ArchiveFormatNumber(rec.mtime, sizeof(rec.mtime), 0);
	Tcl_Write(out, (const char *) &rec, sizeof(rec));
	for (int mib = 0; mib < MEMBER_MIB; mib++) {
	    BenchFillRandom(chunk, x);
	    Tcl_Write(out, (const char *) chunk.data(), (int) chunk.size());
	}
    }
    ArchiveTrailer trailer;
    std::memset(&trailer, 0, sizeof(trailer));
    std::memcpy(trailer.magic, ARCHIVE_MAGIC, 4);
    std::memcpy(trailer.version, ARCHIVE_VERSION_INLINE, 2);
    ArchiveFormatNumber(trailer.directoryOffset,
	    sizeof(trailer.directoryOffset), 0);
    Tcl_Write(out, (const char *) &trailer, sizeof(trailer));
    BenchEval(interp, "close $f");
}

/* Clears every member's E flag again, so each run enciphers all data. */
const std::string RESET_ARCHIVE =
    "set f [open $archivePath r+]\n"
    "fconfigure $f -translation binary\n"
    "for {set m 0} {$m < " + std::to_string(ARCHIVE_MEMBERS) + "} {incr m} {\n"
    "    seek $f [expr {$m * (256 + " + std::to_string(MEMBER_MIB)
	+ " * 1048576) + 171}]\n"
    "    puts -nonewline $f \\0\n"
    "}\n"
    "close $f\n";

const std::string ADD_DEFLATED =
    "set f [open $outPath wb]\n"
    "set n [archive_add_deflated bench $f $textPath {-level 6}]\n"
    "close $f\n"
    "unset bench_dir\n";

const std::string ZLIB_DEFLATE = "set z [zlib deflate $textData 6]\n";

const std::string ENCIPHER = std::string("archive_encipher $archivePath ")
	+ KEY + " bench\n";

const std::string OPENSSL_RC4 = std::string("exec openssl enc -rc4 -K ")
	+ KEY_HEX + " -nosalt -provider legacy -provider default"
	" -in $archivePath -out $outPath\n";

/*
 * archive_add_deflated and zlib deflate in turn in each iteration, so that
 * a change in the machine's load falls on both; the fastest of each.
 */
void BM_DeflateInterleaved(benchmark::State &s)
{
    double ours = 1e30, reference = 1e30;
    for (auto _ : s) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, ADD_DEFLATED);
	ours = std::min(ours, BenchSeconds(start));
	start = std::chrono::steady_clock::now();
	BenchEval(interp, ZLIB_DEFLATE);
	reference = std::min(reference, BenchSeconds(start));
    }
    s.SetBytesProcessed(2 * s.iterations() * ((std::int64_t) DEFLATE_MIB << 20));
    best["archive_add_deflated"] = ours;
    best["zlib deflate"] = reference;
}
void BM_ArchiveEncipher(benchmark::State &s)
{
    RunScript(s, "archive_encipher", RESET_ARCHIVE, ENCIPHER, ARCHIVE_MIB);
}
void BM_OpenSslRc4(benchmark::State &s)
{
    RunScript(s, "openssl enc -rc4", "", OPENSSL_RC4, ARCHIVE_MIB);
}

} // namespace

BENCHMARK(BM_DeflateInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ArchiveEncipher)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpenSslRc4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int
main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    ArchiveToolsPkgInit(interp);

    BenchEval(interp,
	    "close [file tempfile textPath tools-bench-text]\n"
	    "close [file tempfile outPath tools-bench-out]\n"
	    "close [file tempfile archivePath tools-bench-archive]");

    /* The deflate input, on disk for us and in memory for zlib deflate. */
    Tcl_Channel out = OpenOut("textPath");
    std::vector<unsigned char> chunk(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int mib = 0; mib < DEFLATE_MIB; mib++) {
	FillText(chunk, x);
	Tcl_Write(out, (const char *) chunk.data(), (int) chunk.size());
    }
    BenchEval(interp,
	    "close $f\n"
	    "set f [open $textPath rb]; set textData [read $f]; close $f");
    WriteArchive();

    /* Both sides must produce the same bytes before anything is timed. */
    BenchEval(interp,
	    ADD_DEFLATED + ZLIB_DEFLATE +
	    "set f [open $outPath rb]; set ours [read $f]; close $f\n"
	    "expr {[zlib inflate $ours] eq $textData}");
    if (std::string(Tcl_GetStringResult(interp)) != "1") {
	std::fprintf(stderr, "archive_add_deflated does not inflate back\n");
	return 1;
    }
    /*
     * OpenSSL enciphers a file as one stream, we each member on its own:
     * the first MiB of the first member, enciphered alone by OpenSSL,
     * must equal what archive_encipher leaves there.
     */
    BenchEval(interp,
	    "set f [open $archivePath rb]; seek $f 256; set plain [read $f 1048576]\n"
	    "close $f\n"
	    "set g [open $outPath wb]; puts -nonewline $g $plain; close $g\n"
	    "set h [open |[list openssl enc -rc4 -K " + std::string(KEY_HEX) +
	    " -nosalt -provider legacy -provider default -in $outPath] rb]\n"
	    "set ref [read $h]; close $h\n" + ENCIPHER +
	    "set f [open $archivePath rb]; seek $f 256; set ours [read $f 1048576]\n"
	    "close $f\n"
	    "expr {$ours eq $ref}");
    if (std::string(Tcl_GetStringResult(interp)) != "1") {
	std::fprintf(stderr, "archive_encipher disagrees with openssl\n");
	return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchEval(interp, "file delete $textPath $outPath $archivePath");

    BenchPrintRatios(best, {
	{"archive_add_deflated", "zlib deflate", DEFLATE_MIB},
	{"archive_encipher", "openssl enc -rc4", ARCHIVE_MIB},
    });
    return 0;
}

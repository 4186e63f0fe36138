/*
 * digest_bench.cpp --
 *
 *	The sha1 and md5 commands over a 256 MiB binary file read through a
 *	Tcl channel, against sha1sum and md5sum over the same file and
 *	against OpenSSL's digests fed from a channel on it. Prints each
 *	reference's time over ours at the end (1.0 or more: we are as fast).
 */

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "tools/digest.h"

namespace {

constexpr int FILE_MIB = 256;
constexpr Tcl_WideInt FILE_SIZE = (Tcl_WideInt) FILE_MIB << 20;

Tcl_Interp *interp;
std::map<std::string, double> best;	/* Fastest iteration, seconds. */

/* Times one script per iteration and keeps the fastest. */
void
RunScript(benchmark::State &state, const char *name, const std::string &script)
{
    best[name] = BenchTimeScript(state, interp, "", script, FILE_SIZE);
}

/* OpenSSL's digest fed from a binary channel in reads of 1 MiB. */
void
RunOpenSsl(benchmark::State &state, const char *name, const EVP_MD *md)
{
    std::vector<char> buffer(1 << 20);
    double fastest = 1e30;

    for (auto _ : state) {
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, "open $benchPath rb");
	Tcl_Channel chan = Tcl_GetChannel(interp, Tcl_GetStringResult(interp),
		nullptr);
	Tcl_SetChannelBufferSize(chan, 1 << 20);
	EVP_MD_CTX *ctx = EVP_MD_CTX_new();
	EVP_DigestInit_ex(ctx, md, nullptr);
	int got;
	while ((got = Tcl_Read(chan, buffer.data(), (int) buffer.size())) > 0) {
	    EVP_DigestUpdate(ctx, buffer.data(), (std::size_t) got);
	}
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_DigestFinal_ex(ctx, digest, &length);
	EVP_MD_CTX_free(ctx);
	Tcl_UnregisterChannel(interp, chan);
	benchmark::DoNotOptimize(digest);
	fastest = std::min(fastest, BenchSeconds(start));
    }
    state.SetBytesProcessed(state.iterations() * FILE_SIZE);
    best[name] = fastest;
}

/* sha1 channel: the command reads its input in chunks of 4096 bytes. */
const char *const SHA1_SCRIPT =
    "set f [open $benchPath rb]\n"
    "set r [sha1 channel $f]\n"
    "close $f\n";

/* The same with a 1 MiB channel buffer, so fewer reads reach the system. */
const char *const SHA1_BUFFERED_SCRIPT =
    "set f [open $benchPath rb]\n"
    "fconfigure $f -buffersize 1048576\n"
    "set r [sha1 channel $f]\n"
    "close $f\n";

/* md5 has no channel form: a script feeds it reads of 1 MiB. */
const char *const MD5_SCRIPT =
    "set f [open $benchPath rb]\n"
    "fconfigure $f -buffersize 1048576\n"
    "set c [md5 {}]\n"
    "while {[string length [set d [read $f 1048576]]]} {set c [md5 $d $c]}\n"
    "close $f\n"
    "binary scan $c H* r\n";

void BM_Sha1Command(benchmark::State &s) { RunScript(s, "sha1", SHA1_SCRIPT); }
void BM_Sha1CommandBuffered(benchmark::State &s)
{
    RunScript(s, "sha1 buffered", SHA1_BUFFERED_SCRIPT);
}
void BM_Sha1sum(benchmark::State &s)
{
    RunScript(s, "sha1sum", "exec sha1sum $benchPath");
}
void BM_OpenSslSha1(benchmark::State &s) { RunOpenSsl(s, "openssl sha1", EVP_sha1()); }
void BM_Md5Command(benchmark::State &s) { RunScript(s, "md5", MD5_SCRIPT); }
void BM_Md5sum(benchmark::State &s)
{
    RunScript(s, "md5sum", "exec md5sum $benchPath");
}
void BM_OpenSslMd5(benchmark::State &s) { RunOpenSsl(s, "openssl md5", EVP_md5()); }

} // namespace

BENCHMARK(BM_Sha1Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Sha1CommandBuffered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_OpenSslSha1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Md5Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int
main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    if (Sha1CmdInit(interp) != TCL_OK || Md5CmdInit(interp) != TCL_OK) {
	return 1;
    }

    /* The input: 256 MiB of xorshift bytes in a temporary file. */
    BenchEval(interp,
	    "set benchFile [file tempfile benchPath digest-bench]\n"
	    "fconfigure $benchFile -translation binary");
    Tcl_Channel out = Tcl_GetChannel(interp,
	    Tcl_GetVar(interp, "benchFile", TCL_GLOBAL_ONLY), nullptr);
    std::vector<unsigned char> chunk(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int mib = 0; mib < FILE_MIB; mib++) {
	BenchFillRandom(chunk, x);
	Tcl_Write(out, (const char *) chunk.data(), (int) chunk.size());
    }
    BenchEval(interp, "close $benchFile");

    /* Every tool must agree on the digests before anything is timed. */
    BenchEval(interp, SHA1_SCRIPT);
    std::string ours = Tcl_GetVar(interp, "r", TCL_GLOBAL_ONLY);
    BenchEval(interp, "lindex [exec sha1sum $benchPath] 0");
    if (ours != std::to_string(FILE_SIZE) + Tcl_GetStringResult(interp)) {
	std::fprintf(stderr, "sha1 disagrees with sha1sum\n");
	return 1;
    }
    BenchEval(interp, MD5_SCRIPT);
    ours = Tcl_GetVar(interp, "r", TCL_GLOBAL_ONLY);
    BenchEval(interp, "lindex [exec md5sum $benchPath] 0");
    if (ours != Tcl_GetStringResult(interp)) {
	std::fprintf(stderr, "md5 disagrees with md5sum\n");
	return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchEval(interp, "file delete $benchPath");

    BenchPrintRatios(best, {
	{"sha1", "sha1sum", FILE_MIB}, {"sha1 buffered", "sha1sum", FILE_MIB},
	{"sha1", "openssl sha1", FILE_MIB},
	{"sha1 buffered", "openssl sha1", FILE_MIB},
	{"md5", "md5sum", FILE_MIB}, {"md5", "openssl md5", FILE_MIB},
    });
    return 0;
}

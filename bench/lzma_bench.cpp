/*
 * lzma_bench.cpp --
 *
 *	Decoding throughput of the LZMA decoder against liblzma's
 *	lzma_alone_decoder on the same 64 MiB: the installed Tcl/Tk script
 *	libraries and Tcl headers, concatenated and repeated, compressed once
 *	by liblzma at preset 6 with a 1 MiB dictionary (smaller than the
 *	repeated unit, so every repetition is coded like fresh text). Both
 *	decoders are fed 64 KiB of input at a time and drain 64 KiB of output
 *	at a time. The command-line peer, `xz -dc` on the same stream in a
 *	.lzma file with its output thrown away, is timed as well; the three
 *	run in turn, round after round. Prints the median time and MB/s of
 *	each and the ratios.
 */

#include "archivefs/lzma.h"
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = BenchBytes;

constexpr std::size_t kPlainSize = 64u << 20;
constexpr std::size_t kBlock = 64u << 10;

struct Corpus {
    Bytes plain;
    Bytes alone;	/* liblzma's .lzma stream (13-byte header). */
    Bytes member;	/* The member framing: 5-byte header. */
};

const Corpus &
GetCorpus()
{
    static Corpus c;
    if (!c.plain.empty()) {
	return c;
    }
    c.plain = BenchRepeat(BenchTclText(), kPlainSize);

    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 6);
    opts.dict_size = 1u << 20;
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&strm, &opts) != LZMA_OK) {
	std::fprintf(stderr, "lzma_alone_encoder failed\n");
	std::exit(1);
    }
    c.alone.resize(c.plain.size() / 2 + 65536);
    strm.next_in = c.plain.data();
    strm.avail_in = c.plain.size();
    strm.next_out = c.alone.data();
    strm.avail_out = c.alone.size();
    if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END) {
	std::fprintf(stderr, "compression failed\n");
	std::exit(1);
    }
    c.alone.resize(strm.total_out);
    lzma_end(&strm);
    c.member.assign(c.alone.begin(), c.alone.begin() + 5);
    c.member.insert(c.member.end(), c.alone.begin() + 13, c.alone.end());
    return c;
}

std::string alonePath;		/* The .lzma file xz decodes. */

/* Decodes the member in 64 KiB blocks; returns bytes matching the plain text. */
std::size_t
DecodeOurs(const Corpus &c, Bytes &out)
{
    LzmaDecoder d;
    LzmaDecoderInit(&d);
    d.memberSize = c.plain.size();
    std::size_t fed = 0, produced = 0;
    while (produced < c.plain.size()) {
	if (d.availIn == 0) {
	    std::size_t n = std::min(kBlock, c.member.size() - fed);
	    d.nextIn = c.member.data() + fed;
	    d.availIn = (uint32_t) n;
	    fed += n;
	}
	if (d.availOut == 0) {
	    d.nextOut = out.data() + produced;
	    d.availOut = (uint32_t) std::min(kBlock, c.plain.size() - produced);
	}
	uint32_t before = d.availOut;
	if (LzmaDecode(&d) != LZMA_DECODER_OK) {
	    break;
	}
	produced += before - d.availOut;
	if (d.availIn == 0 && d.availOut != 0 && fed == c.member.size()) {
	    break;
	}
    }
    LzmaDecoderFree(&d);
    return produced;
}

std::size_t
DecodeReference(const Corpus &c, Bytes &out)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
	return 0;
    }
    std::size_t fed = 0, produced = 0;
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
	if (strm.avail_in == 0) {
	    std::size_t n = std::min(kBlock, c.alone.size() - fed);
	    strm.next_in = c.alone.data() + fed;
	    strm.avail_in = n;
	    fed += n;
	}
	if (strm.avail_out == 0) {
	    produced = strm.total_out;
	    if (produced == out.size()) {
		break;
	    }
	    strm.next_out = out.data() + produced;
	    strm.avail_out = std::min(kBlock, out.size() - produced);
	}
	ret = lzma_code(&strm, LZMA_RUN);
    }
    produced = strm.total_out;
    lzma_end(&strm);
    return produced;
}

/* Runs one decoder over the corpus; returns seconds, or -1 if its output
 * differs from the plain text. */
template <std::size_t (*Decode)(const Corpus &, Bytes &)>
double
TimeDecode(const Corpus &c, Bytes &out)
{
    auto start = std::chrono::steady_clock::now();
    std::size_t n = Decode(c, out);
    double seconds = BenchSeconds(start);
    benchmark::DoNotOptimize(out.data());
    if (n != c.plain.size() || std::memcmp(out.data(), c.plain.data(), n) != 0) {
	return -1;
    }
    return seconds;
}

/* xz -dc of the .lzma file into /dev/null, process start-up included. */
double
TimeXz()
{
    std::string command = "xz -dc '" + alonePath + "' > /dev/null";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
	return -1;
    }
    return BenchSeconds(start);
}

/* Seconds of each decoder, one entry per round. */
std::vector<double> timesOurs, timesReference, timesXz;

/*
 * Each iteration runs the three in turn (ours, liblzma, xz -dc), so that
 * a change in the machine's load falls on all of them.
 */
void
BM_Interleaved(benchmark::State &state)
{
    const Corpus &c = GetCorpus();
    Bytes out(c.plain.size());
    for (auto _ : state) {
	double ours = TimeDecode<DecodeOurs>(c, out);
	double reference = TimeDecode<DecodeReference>(c, out);
	double xz = TimeXz();
	if (ours < 0 || reference < 0 || xz < 0) {
	    state.SkipWithError("a decoder failed or its bytes differ");
	    return;
	}
	timesOurs.push_back(ours);
	timesReference.push_back(reference);
	timesXz.push_back(xz);
    }
    state.SetBytesProcessed(3 * (int64_t) state.iterations()
	    * (int64_t) c.plain.size());
}

BENCHMARK(BM_Interleaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

} // namespace

int
main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const Corpus &c = GetCorpus();
    std::printf("corpus: %zu bytes, compressed %zu bytes\n", c.plain.size(),
	    c.member.size());
    char path[] = "/tmp/lzma-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, c.alone.data(), c.alone.size())
	    != (ssize_t) c.alone.size() || close(fd) != 0) {
	std::fprintf(stderr, "cannot write %s\n", path);
	return 1;
    }
    alonePath = path;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(path);
    double ours = BenchMedian(timesOurs),
	    reference = BenchMedian(timesReference), xz = BenchMedian(timesXz);
    if (ours > 0) {
	double mb = c.plain.size() / 1e6;
	std::printf("LZMA decode, 64 KiB blocks, medians of %zu interleaved "
		"rounds:\n  ours %.0f ms (%.1f MB/s), liblzma %.0f ms "
		"(%.1f MB/s), xz -dc %.0f ms (%.1f MB/s)\n"
		"  ratio (peer time / ours): liblzma %.2fx, xz -dc %.2fx\n",
		timesOurs.size(), ours * 1e3, mb / ours, reference * 1e3,
		mb / reference, xz * 1e3, mb / xz, reference / ours, xz / ours);
    }
    return 0;
}

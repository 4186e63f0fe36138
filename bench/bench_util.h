/*
 * bench_util.h --
 *
 *	Helpers the benchmark programs share: evaluating setup scripts that
 *	must not fail, timing scripts, medians, printing the speed ratios
 *	against the references, pseudo-random input, the text corpus made
 *	of the installed Tcl/Tk script libraries and Tcl headers, and ZIP
 *	archives written for the mount benchmarks.
 */

#ifndef CAPSULE_BENCH_BENCH_UTIL_H
#define CAPSULE_BENCH_BENCH_UTIL_H

#include <benchmark/benchmark.h>
#include <tcl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

using BenchBytes = std::vector<unsigned char>;

/* Seconds since start. */
inline double
BenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(
	    std::chrono::steady_clock::now() - start).count();
}

/* Evaluates a script at global level; a failure ends the program. */
inline void
BenchEval(Tcl_Interp *interp, const std::string &script)
{
    if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
	std::fprintf(stderr, "bench script failed: %s\n",
		Tcl_GetStringResult(interp));
	std::exit(1);
    }
}

/* The median of v, the mean of the middle two when their number is even;
 * 0 when v is empty. */
inline double
BenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/*
 * Runs setup (untimed, when not empty) and script (timed) once per
 * iteration, reports bytesPerRun bytes processed per iteration and returns
 * the fastest iteration's seconds.
 */
inline double
BenchTimeScript(benchmark::State &state, Tcl_Interp *interp,
	const std::string &setup, const std::string &script,
	std::int64_t bytesPerRun)
{
    double fastest = 1e30;

    for (auto _ : state) {
	if (!setup.empty()) {
	    BenchEval(interp, setup);
	}
	auto start = std::chrono::steady_clock::now();
	BenchEval(interp, script);
	fastest = std::min(fastest, BenchSeconds(start));
    }
    state.SetBytesProcessed(state.iterations() * bytesPerRun);
    return fastest;
}

/* One line of BenchPrintRatios: our figure's name, the reference's, and
 * the MiB one run of either processes. */
struct BenchRatio {
    const char *ours;
    const char *reference;
    int mib;
};

/*
 * Prints each reference's fastest time over ours (1.0 or more: we are as
 * fast) and both speeds, for the pairs whose two figures were measured.
 */
inline void
BenchPrintRatios(const std::map<std::string, double> &best,
	std::initializer_list<BenchRatio> ratios)
{
    int oursWidth = 0, refWidth = 0;
    for (const BenchRatio &r : ratios) {
	oursWidth = std::max(oursWidth, (int) std::strlen(r.ours));
	refWidth = std::max(refWidth, (int) std::strlen(r.reference));
    }
    std::printf("\nSpeed ratios (reference time / our time, fastest runs):\n");
    for (const BenchRatio &r : ratios) {
	auto ours = best.find(r.ours), ref = best.find(r.reference);
	if (ours == best.end() || ref == best.end()) {
	    continue;
	}
	std::printf("  %-*s vs %-*s %5.2fx  (%.0f vs %.0f MiB/s)\n",
		oursWidth, r.ours, refWidth, r.reference,
		ref->second / ours->second, r.mib / ours->second,
		r.mib / ref->second);
    }
}

/* Fills chunk with xorshift bytes, advancing the generator state x. */
inline void
BenchFillRandom(BenchBytes &chunk, std::uint64_t &x)
{
    for (unsigned char &b : chunk) {
	x ^= x << 13;
	x ^= x >> 7;
	x ^= x << 17;
	b = (unsigned char) (x >> 24);
    }
}

/* Appends every file below dir ending in suffix, in path order. */
inline void
BenchAddFiles(BenchBytes &out, const char *dir, const char *suffix)
{
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
	    !ec && it != std::filesystem::recursive_directory_iterator();
	    it.increment(ec)) {
	if (it->is_regular_file() && it->path().extension() == suffix) {
	    paths.push_back(it->path());
	}
    }
    std::sort(paths.begin(), paths.end());
    for (const auto &p : paths) {
	std::ifstream f(p, std::ios::binary);
	out.insert(out.end(), std::istreambuf_iterator<char>(f), {});
    }
}

/*
 * The installed Tcl/Tk script libraries and Tcl headers, concatenated: the
 * text the archive benchmarks compress. Ends the program when they are
 * not there.
 */
inline BenchBytes
BenchTclText()
{
    BenchBytes unit;
    BenchAddFiles(unit, "/usr/share/tcltk", ".tcl");
    BenchAddFiles(unit, "/usr/include/tcl8.6", ".h");
    if (unit.size() < 65536) {
	std::fprintf(stderr, "no Tcl/Tk scripts or headers found\n");
	std::exit(1);
    }
    return unit;
}

/* unit repeated (the last copy cut short) to size bytes. */
inline BenchBytes
BenchRepeat(const BenchBytes &unit, std::size_t size)
{
    BenchBytes out;
    out.reserve(size);
    while (out.size() < size) {
	std::size_t n = std::min(unit.size(), size - out.size());
	out.insert(out.end(), unit.begin(), unit.begin() + n);
    }
    return out;
}

/* Appends the n low bytes of value, least significant first. */
inline void
BenchPutLe(BenchBytes &out, std::uint32_t value, int n)
{
    for (int i = 0; i < n; i++) {
	out.push_back((unsigned char) (value >> (8 * i)));
    }
}

/*
 * Appends one ZIP member (local header, name, stored bytes) to zip and
 * its central directory header to central; data is the member's plain
 * bytes, stored them as kept (deflated or not), dosTime and dosDate its
 * time stamp.
 */
inline void
BenchZipMember(BenchBytes &zip, BenchBytes &central, const std::string &name,
	const BenchBytes &data, const BenchBytes &stored, bool deflated,
	std::uint32_t dosTime, std::uint32_t dosDate)
{
    const std::uint32_t crc = (std::uint32_t) crc32(0, data.data(),
	    (uInt) data.size());
    const std::uint32_t offset = (std::uint32_t) zip.size();

    /* The fields both headers share: version needed to extra length. */
    auto common = [&](BenchBytes &out) {
	BenchPutLe(out, 20, 2);
	BenchPutLe(out, 0, 2);
	BenchPutLe(out, deflated ? 8 : 0, 2);
	BenchPutLe(out, dosTime, 2);
	BenchPutLe(out, dosDate, 2);
	BenchPutLe(out, crc, 4);
	BenchPutLe(out, (std::uint32_t) stored.size(), 4);
	BenchPutLe(out, (std::uint32_t) data.size(), 4);
	BenchPutLe(out, (std::uint32_t) name.size(), 2);
	BenchPutLe(out, 0, 2);
    };

    BenchPutLe(zip, 0x04034b50, 4);
    common(zip);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), stored.begin(), stored.end());

    BenchPutLe(central, 0x02014b50, 4);
    BenchPutLe(central, 20, 2);
    common(central);
    BenchPutLe(central, 0, 2);
    BenchPutLe(central, 0, 2);
    BenchPutLe(central, 0, 2);
    BenchPutLe(central, 0, 4);
    BenchPutLe(central, offset, 4);
    central.insert(central.end(), name.begin(), name.end());
}

/* Appends the central directory of count members and the end record. */
inline void
BenchZipEnd(BenchBytes &zip, const BenchBytes &central, int count)
{
    const std::uint32_t cdOffset = (std::uint32_t) zip.size();
    zip.insert(zip.end(), central.begin(), central.end());
    BenchPutLe(zip, 0x06054b50, 4);
    BenchPutLe(zip, 0, 2);
    BenchPutLe(zip, 0, 2);
    BenchPutLe(zip, (std::uint32_t) count, 2);
    BenchPutLe(zip, (std::uint32_t) count, 2);
    BenchPutLe(zip, (std::uint32_t) central.size(), 4);
    BenchPutLe(zip, cdOffset, 4);
    BenchPutLe(zip, 0, 2);
}

#endif /* CAPSULE_BENCH_BENCH_UTIL_H */

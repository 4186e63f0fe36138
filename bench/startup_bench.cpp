// Start-up of the wrapped demo application against wish8.6 running the
// same first script from disk: from the exec to the end of the first
// script (which exits when given -bench-exit). Both are run alternately
// in one benchmark so that the machine's state is the same for both.
// Run under an X server: xvfb-run -a bench/startup_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

const std::string ours = std::string("exec '") + CAPSULE_DEMO_PATH
	+ "' -bench-exit >/dev/null 2>&1";
const std::string reference = std::string("exec '") + WISH_PATH + "' '"
	+ DEMO_BOOT_SCRIPT + "' -bench-exit >/dev/null 2>&1";

// Seconds one run of the command takes; the benchmark fails on an error.
double
TimeOnce(benchmark::State &state, const std::string &command)
{
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    std::chrono::duration<double> elapsed =
	    std::chrono::steady_clock::now() - start;
    if (status != 0) {
	state.SkipWithError(("failed: " + command).c_str());
    }
    return elapsed.count();
}

void
BM_StartupAgainstWish(benchmark::State &state)
{
    // Warm the page cache for both.
    TimeOnce(state, ours);
    TimeOnce(state, reference);
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
	oursTotal += TimeOnce(state, ours);
	referenceTotal += TimeOnce(state, reference);
    }
    double n = (double) state.iterations();
    state.counters["capsule_ms"] = oursTotal / n * 1e3;
    state.counters["wish_ms"] = referenceTotal / n * 1e3;
    state.counters["ratio"] = oursTotal / referenceTotal;
}

}  // namespace

BENCHMARK(BM_StartupAgainstWish)->Iterations(40)->UseRealTime()
	->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Start-up of the wrapped demo application against wish8.6 running the
// same scripts from disk (bench/startup_wish.tcl): from the exec to the
// start of the start-up script, main.tcl, which exits at once when given
// -bench-exit. On the way both run the first script and the pause member
// (which maps a splash window); the runtime also mounts its archive and
// sets up Tk's console command. Standard input is /dev/null, as for a
// program started from a desktop (from a terminal Tk shows its console at
// start-up). The two are run alternately so that the machine's state is
// the same for both.
// Run under an X server: xvfb-run -a build/bench/bench/startup_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

const std::string ours = std::string("exec '") + CAPSULE_DEMO_PATH
	+ "' -bench-exit </dev/null >/dev/null 2>&1";
const std::string reference = std::string("exec '") + WISH_PATH + "' '"
	+ WISH_DRIVER_SCRIPT + "' '" + DEMO_APP_DIR
	+ "' -bench-exit </dev/null >/dev/null 2>&1";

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
    std::vector<double> oursRuns, referenceRuns;
    for (auto _ : state) {
	oursRuns.push_back(TimeOnce(state, ours));
	referenceRuns.push_back(TimeOnce(state, reference));
    }
    double oursMedian = BenchMedian(oursRuns),
	    referenceMedian = BenchMedian(referenceRuns);
    state.counters["capsule_ms"] = oursMedian * 1e3;
    state.counters["wish_ms"] = referenceMedian * 1e3;
    state.counters["ratio"] = oursMedian / referenceMedian;
}

}  // namespace

BENCHMARK(BM_StartupAgainstWish)->Iterations(30)->UseRealTime()
	->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// A benchmark program whose subjects take fixed, made-up times and counters, so that the
// judgement of the benchmark kit can be checked without timing anything. The first argument
// names the case; the rest goes to the kit as a benchmark program's command line.

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

constexpr bench::Goal ratioGoal{"fake ratio", 1.5};
constexpr bench::Goal memoryGoal{"fake memory", 300, "MB"};
constexpr bench::Goal rateGoal{"fake rate", 30, "fps", bench::Bound::atLeast};

// One iteration that reports the given time in seconds and sets the counters.
void registerFake(const char *name, double seconds, double megabytes = 0, double framesPerSecond = 0)
{
    benchmark::RegisterBenchmark(name, [=](benchmark::State &state) {
        for (auto _ : state)
            state.SetIterationTime(seconds);
        state.counters["peakMB"] = megabytes;
        state.counters["fps"] = framesPerSecond;
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

void registerFailing(const char *name)
{
    benchmark::RegisterBenchmark(name, [](benchmark::State &state) {
        for (auto _ : state)
            state.SkipWithError("the child never answered");
    })->Iterations(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s met|slower|failed|missing|growth|memory|rate [benchmark flags]\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    std::vector<bench::Ratio> ratios;
    int repetitionCount = bench::repetitions;
    registerFake("BM_Baseline", 0.010);
    if (which == "met") {
        registerFake("BM_Subject", 0.012, 250, 31);
        ratios = {{"subject over baseline", "BM_Subject", "BM_Baseline", {}, &ratioGoal},
                  {"subject memory", "BM_Subject", {}, "peakMB", &memoryGoal},
                  {"subject rate", "BM_Subject", {}, "fps", &rateGoal},
                  {"subject without a goal", "BM_Subject", "BM_Baseline", {}}};
    } else if (which == "slower") {
        registerFake("BM_Subject", 0.020);
        ratios = {{"subject over baseline", "BM_Subject", "BM_Baseline", {}, &ratioGoal}};
    } else if (which == "failed") {
        registerFailing("BM_Subject");
        ratios = {{"subject over baseline", "BM_Subject", "BM_Baseline", {}, &ratioGoal}};
    } else if (which == "missing") {
        ratios = {{"subject over baseline", "BM_Subject", "BM_Baseline", {}, &ratioGoal}};
    } else if (which == "growth") {
        // A program that takes more repetitions than the kit's default.
        registerFake("BM_Subject", 0.012);
        ratios = {{"subject over baseline", "BM_Subject", "BM_Baseline", {}, &ratioGoal}};
        repetitionCount = bench::growthRepetitions;
    } else if (which == "memory") {
        registerFake("BM_Subject", 0.010, 349);
        ratios = {{"subject memory", "BM_Subject", {}, "peakMB", &memoryGoal}};
    } else if (which == "rate") {
        registerFake("BM_Subject", 0.010, 0, 24);
        ratios = {{"subject rate", "BM_Subject", {}, "fps", &rateGoal}};
    } else {
        std::fprintf(stderr, "unknown case: %s\n", argv[1]);
        return 2;
    }
    argv[1] = argv[0];
    return bench::runBenchmarks(argc - 1, argv + 1, ratios, {}, repetitionCount);
}

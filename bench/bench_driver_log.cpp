// Cost of the driver log: a call filtered out by level (against the same
// loop without the call) and buffered lines from 1 and 8 threads (against
// formatting the same text into a local buffer).
#include "bench/ratio_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "driver/core/log/dbg.h"

namespace {

std::string gDir;

void StartBufferedLog(uint32_t level)
{
    char pattern[] = "/tmp/kqbench.XXXXXX";
    gDir = mkdtemp(pattern);
    setenv("KQDRV_LOG_DIR", gDir.c_str(), 1);
    std::string conf = gDir + "/Debug.conf";
    FILE *f = std::fopen(conf.c_str(), "w");
    std::fprintf(f, "DebugLevel %u\nBufferedLog 1\n", level);
    std::fclose(f);
    FormatConfigFilePath();
    InitializeDbg(nullptr);
}

void StopLog()
{
    TerminateDbg();
    std::string log = gDir + "/KQDrv.txt";
    unlink(log.c_str());
    std::string conf = gDir + "/Debug.conf";
    unlink(conf.c_str());
    rmdir(gDir.c_str());
    gdwDebugLevel.store(0);
}

// The reference: the loop and an opaque value, without the log call.
void BM_EmptyLoopReference(benchmark::State &state)
{
    int value = 42;
    for (auto _ : state) benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_EmptyLoopReference);

void BM_LineFilteredOutByLevel(benchmark::State &state)
{
    StartBufferedLog(1);
    int value = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        DbgPrintf(3, "filtered %d %s", value, "text");
    }
    StopLog();
}
BENCHMARK(BM_LineFilteredOutByLevel);

void BM_BufferedLine(benchmark::State &state)
{
    if (state.thread_index() == 0) StartBufferedLog(1);
    int i = 0;
    for (auto _ : state) DbgPrintf(1, "buffered line %d with some payload text", ++i);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) StopLog();
}
BENCHMARK(BM_BufferedLine)->Threads(1)->Threads(8)->UseRealTime();

// The reference for a buffered line: the same text formatted into memory.
void BM_FormatOnlyReference(benchmark::State &state)
{
    char line[256];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(line, sizeof line, "buffered line %d with some payload text", ++i);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatOnlyReference)->UseRealTime();

KQ_BENCH_RATIO("BM_LineFilteredOutByLevel", "BM_EmptyLoopReference");
KQ_BENCH_RATIO("BM_BufferedLine/real_time/threads:1", "BM_FormatOnlyReference/real_time");
KQ_BENCH_RATIO("BM_BufferedLine/real_time/threads:8", "BM_FormatOnlyReference/real_time");

}  // namespace

KQ_BENCHMARK_MAIN();

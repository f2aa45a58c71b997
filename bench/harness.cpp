/*
 * Keeps the registered entries in two lists, times them through Google Benchmark and joins the
 * results into one table by name. Each timed entry runs five times for its median; only after all
 * timings does it run once more for its peak memory, so the memory reading cannot disturb the
 * times. Names must therefore be unique and match the references exactly, and everything must be
 * added before run_all. Misses are counted and printed but leave the exit code at 0.
 */
#include "bench/harness.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include <benchmark/benchmark.h>

namespace Harness {

namespace {

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

std::vector<SizeEntry>& size_entries()
{
    static std::vector<SizeEntry> list;
    return list;
}

// Prints the figures of bytes; returns how many miss their target.
int print_sizes()
{
    if (size_entries().empty())
        return 0;
    std::printf("\n%-34s %12s %-30s %12s %8s %8s\n", "figure", "bytes", "reference", "bytes", "ratio",
                "target");
    int missed = 0;
    for (const SizeEntry& e : size_entries()) {
        // A reference of 0 bytes gives a ratio of 0 instead of a division by zero. With a target
        // of 1.10, a ratio of 1.05 prints "<=1.10" and 1.20 prints "MISS 1.10".
        const double r = e.reference_bytes > 0 ? e.bytes / e.reference_bytes : 0;
        char target[32] = "";
        if (e.target > 0) {
            std::snprintf(target, sizeof target, "%s%.2f", r <= e.target ? "<=" : "MISS ", e.target);
            missed += r > e.target;
        }
        std::printf("%-34s %12.0f %-30s %12.0f %8.3f %8s\n", e.name.c_str(), e.bytes, e.reference.c_str(),
                    e.reference_bytes, r, target);
    }
    return missed;
}

// Reads one field of the kernel's status text: for "VmRSS: 5120 kB", stol skips the blanks, stops
// at the unit and gives 5120. The colon in the key prevents a match on a longer name. Returns -1
// if the field is not found.
long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Peak resident memory the operation adds over what was resident before it.
double peak_bytes(const Entry& entry)
{
    // The setup comes first so that its memory counts as resident before. Trimming then gives free
    // heap back; otherwise the run could reuse those pages and its need would not show.
    entry.setup();
    malloc_trim(0);
    {
        // Resets the high-water mark to the current resident size.
        std::ofstream clear("/proc/self/clear_refs");
        // The block closes the stream, which flushes the write before the readings below. Left in
        // the buffer, it would leave the mark at an earlier, higher peak.
        clear << "5";
    }
    const long before = status_kib("VmRSS");
    entry.run();
    const long peak = status_kib("VmHWM");
    // From 400,000 KiB before to 900,000 at the peak is 512,000,000 bytes. A negative result means
    // unknown, and print_table leaves the columns blank.
    return before < 0 || peak < 0 ? -1.0 : double(peak - before) * 1024.0;
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // function_name is the bare name, without the suffixes for iterations and repeats, so it
        // equals Entry::name. The time is converted from the unit of the run: 2,500 microseconds
        // become 2.5 ms.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ms[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond)
                    / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_table(const std::map<std::string, double>& ms, const std::map<std::string, double>& peak)
{
    std::printf("\n%-34s %10s %-26s %8s %8s %10s %8s\n", "figure", "median ms", "reference", "ratio",
                "target", "peak MiB", "x image");
    int missed = 0;
    for (const Entry& e : entries()) {
        const auto t = ms.find(e.name);
        // An entry left out by a benchmark filter has no median and gets no row; if a reference
        // was left out, only the ratio and verdict stay blank.
        if (t == ms.end())
            continue;
        std::string ratio = "", target = "";
        char buffer[32];
        if (!e.reference.empty() && ms.count(e.reference) && ms.at(e.reference) > 0) {
            const double r = t->second / ms.at(e.reference);
            std::snprintf(buffer, sizeof buffer, "%.2f", r);
            ratio = buffer;
            if (e.target > 0) {
                std::snprintf(buffer, sizeof buffer, "%s%.1f", r <= e.target ? "<=" : "MISS ", e.target);
                target = buffer;
                missed += r > e.target;
            }
        }
        std::string peak_text = "", image_ratio = "";
        const auto p = peak.find(e.name);
        if (p != peak.end() && p->second >= 0) {
            std::snprintf(buffer, sizeof buffer, "%.0f", p->second / (1024.0 * 1024.0));
            peak_text = buffer;
            if (e.image_bytes > 0) {
                // The limit of 6.0 holds for all entries with an image size: 1,050 million bytes
                // on an image of 150 million give "7.00 MISS". One row can count twice, for time
                // and for memory.
                const double r = p->second / e.image_bytes;
                std::snprintf(buffer, sizeof buffer, "%.2f%s", r, r > 6.0 ? " MISS" : "");
                image_ratio = buffer;
                missed += r > 6.0;
            }
        }
        std::printf("%-34s %10.1f %-26s %8s %8s %10s %8s\n", e.name.c_str(), t->second,
                    e.reference.c_str(), ratio.c_str(), target.c_str(), peak_text.c_str(),
                    image_ratio.c_str());
    }
    missed += print_sizes();
    std::printf("\n%d figure(s) miss their target.\n", missed);
}

} // namespace

void add(Entry entry)
{
    entries().push_back(std::move(entry));
}

void add_size(SizeEntry entry)
{
    size_entries().push_back(std::move(entry));
}

int run_all(int argc, char** argv)
{
    for (const Entry& e : entries()) {
        // The entry is captured by value, so the benchmark owns its functions. One iteration per
        // repetition gives each sample its own setup, and real time also covers work done on other
        // threads.
        benchmark::RegisterBenchmark(e.name.c_str(), [e](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                e.setup();
                state.ResumeTiming();
                e.run();
            }
        })
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::map<std::string, double> peak;
    for (const Entry& e : entries())
        if (collector.median_ms.count(e.name))
            peak[e.name] = peak_bytes(e);
    print_table(collector.median_ms, peak);
    benchmark::Shutdown();
    return 0;
}

} // namespace Harness

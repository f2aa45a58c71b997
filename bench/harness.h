#pragma once

#include <functional>
#include <string>
#include <vector>

// Registers timed operations with Google Benchmark, measures each one's peak
// memory in a separate run, and prints one table with the ratio of every
// engine figure to its reference operation.
namespace Harness {

struct Entry {
    std::string name;
    // Prepares the input (untimed), then runs the operation (timed).
    std::function<void()> setup;
    std::function<void()> run;
    // Name of the reference entry the ratio is taken against; empty for none.
    std::string reference;
    // Target for the ratio; 0 for none.
    double target = 0;
    // Bytes of the input image, for the memory ratio; 0 for none.
    double image_bytes = 0;
};

void add(Entry entry);

// A figure of bytes, measured once, against the bytes of a reference.
struct SizeEntry {
    std::string name;
    double bytes = 0;
    std::string reference;
    double reference_bytes = 0;
    // Target for the ratio; 0 for none.
    double target = 0;
};
void add_size(SizeEntry entry);

// Runs everything; returns the process exit code.
int run_all(int argc, char** argv);

} // namespace Harness

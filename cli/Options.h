#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rindel::cli {

// A colour file is a few lines; a larger one is a wrong name, not a table to read.
inline constexpr std::uint64_t kMaxColourFileBytes = std::uint64_t{64} << 20;

// The colours kept and what counts as near them, as the command line gives them.
struct KeepOptions {
    std::vector<std::string> keeps;
    std::string keepFile;
    std::string tolerance = "0"; // as given
    std::string metric = "rgb";
};

// What fill and remap share: where the results go and how many are done at once.
struct PaintOptions : KeepOptions {
    bool edges = false;
    bool indexed = false; // a palette PNG of the kept colours
    std::string output;
    std::string outDir;
    std::string format; // --format: every result in this format; empty: not given
    bool inPlace = false;
    bool backup = false;
    // A BMP cut short is replaced too, its missing rows black.
    bool allowMissingRows = false;
    int jobs = 1;
    std::uint64_t memoryMiB = 0; // 0: MemoryBudget::Default()
    std::vector<std::string> inputs;
};

struct FillOptions : PaintOptions {
    std::string fill;
    bool listed = false;
    bool all = false; // no kept colour is meant: every pixel is unlisted
    bool snap = false;
};

struct CheckOptions : KeepOptions {
    int jobs = 1;
    std::vector<std::string> inputs;
};

} // namespace rindel::cli

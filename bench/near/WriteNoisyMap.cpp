// Writes the benchmarks' noisy map for the command-line comparisons: the JPEG, and its
// colours as a colour file, one "R,G,B" a line.
#include "bench/near/NoisyMap.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT COLOURS OUT.jpg OUT.txt\n", argv[0]);
        return 2;
    }
    const auto map =
        rindel::bench::DrawNoisyMap(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    std::ofstream(argv[4], std::ios::binary)
        .write(reinterpret_cast<const char*>(map.jpeg.data()),
               static_cast<std::streamsize>(map.jpeg.size()));
    std::ofstream colours(argv[5]);
    for (const auto& c : map.palette)
        colours << c.Red << ',' << c.Green << ',' << c.Blue << "\r\n";
    return colours ? 0 : 1;
}

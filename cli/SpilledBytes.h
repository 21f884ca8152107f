#pragma once

#include "formats/PngFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rindel::cli {

// Bytes appended in order and read back at the end: in memory up to held bytes, beyond
// that in an unnamed temporary file in folder (else TMPDIR's, else /tmp), which nothing
// is left of however the program ends. A failed write is told as that of shownPath, the
// result the bytes are for.
class SpilledBytes final : public PngPieceStore {
public:
    SpilledBytes(std::string folder, std::string shownPath, std::uint64_t held);
    ~SpilledBytes() override;
    SpilledBytes(const SpilledBytes&) = delete;
    SpilledBytes& operator=(const SpilledBytes&) = delete;

    void Append(std::span<const std::uint8_t> bytes) override;
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const override;
    bool Spilled() const { return m_fd >= 0; }

private:
    void Open();

    std::string m_folder;
    std::string m_shown;
    std::uint64_t m_held;
    std::vector<std::uint8_t> m_memory;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace rindel::cli

#pragma once

#include "files/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rindel {

// A file read through one block, so that a flood of tiny records costs a read a block
// and a large record is passed over unread.
class FileBlocks {
public:
    explicit FileBlocks(const ReadOnlyFile& file) : m_file(file), m_block(kBlockBytes) {}

    std::uint64_t Size() const { return m_file.Size(); }
    // count bytes (at most a block) from offset, or null when the file ends before.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
        if (count > kBlockBytes || offset > Size() || Size() - offset < count)
            return nullptr;
        if (offset < m_start || offset - m_start + count > m_held) {
            m_start = offset;
            m_held = m_file.ReadAt(offset, m_block);
            if (m_held < count)
                return nullptr;
        }
        return m_block.data() + (offset - m_start);
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{16} << 10;
    const ReadOnlyFile& m_file;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_start = 0;
    std::size_t m_held = 0;
};

} // namespace rindel

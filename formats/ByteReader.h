#pragma once

#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rindel {

// Little-endian reads over file bytes that never go past the end, for every
// decoder. Callers ask Has() or Expect() first so that a short file gets the
// message that fits its stage; a read that would still run past the end refuses
// the file with the decoder's own message for a malformed file.
class ByteReader {
public:
    using MessageFn = std::string (*)();

    ByteReader(std::span<const std::uint8_t> bytes, MessageFn malformed)
        : m_bytes(bytes), m_malformed(malformed) {}

    std::size_t Size() const { return m_bytes.size(); }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_bytes.size() - m_position; }
    bool Has(std::size_t count) const { return count <= Remaining(); }
    // Fails with the given message when fewer than count bytes remain.
    void Expect(std::size_t count, MessageFn message) const {
        if (!Has(count))
            throw Error(message());
    }

    void Seek(std::size_t position) {
        if (position > m_bytes.size())
            throw Error(m_malformed());
        m_position = position;
    }
    void Skip(std::size_t count) {
        Need(count);
        m_position += count;
    }

    std::uint8_t U8() {
        Need(1);
        return m_bytes[m_position++];
    }
    std::uint16_t U16() {
        Need(2);
        const auto value =
            static_cast<std::uint16_t>(m_bytes[m_position] | m_bytes[m_position + 1] << 8);
        m_position += 2;
        return value;
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        return low | std::uint32_t{U16()} << 16;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

    // The next count bytes, as a view into the file.
    std::span<const std::uint8_t> Take(std::size_t count) {
        Need(count);
        const auto part = m_bytes.subspan(m_position, count);
        m_position += count;
        return part;
    }
    // Up to count bytes: fewer when the data ends first.
    std::span<const std::uint8_t> TakeAtMost(std::size_t count) {
        return Take(count < Remaining() ? count : Remaining());
    }

private:
    void Need(std::size_t count) const { Expect(count, m_malformed); }

    std::span<const std::uint8_t> m_bytes;
    MessageFn m_malformed;
    std::size_t m_position = 0;
};

} // namespace rindel

#pragma once

#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace rindel::fuzz {

// Room for any picture a small input can honestly describe, and no more.
inline constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

// Any bytes must decode to a picture or be refused with the reader's error; anything
// else (a crash, a leak, another exception) is a finding.
template <auto Decode> int DecodeAnyBytes(const std::uint8_t* data, std::size_t size) {
    try {
        Decode(std::span(data, size), kMaxImageBytes);
    } catch (const Error&) {
    }
    return 0;
}

} // namespace rindel::fuzz

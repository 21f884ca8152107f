#pragma once

#include <stdexcept>
#include <string>

namespace rindel {

// The one failure the core raises. what() is the user-facing message, exactly as
// the error box will show it (before the box adds its full stop).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    const char* Message() const noexcept { return what(); }
};

} // namespace rindel

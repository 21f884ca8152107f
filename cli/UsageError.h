#pragma once

#include <string>
#include <utility>

namespace rindel::cli {

// Everything the command line says that is not a file, refused before any file is touched.
class UsageError {
public:
    explicit UsageError(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace rindel::cli

#pragma once

#include <string>
#include <string_view>

namespace rindel::python {

// What a message of the engine is, for Python: the exception class of rindel._errors
// that carries it, and a stable English code. The messages stay the engine's own; the
// kind is told from the template that made the message.
struct ErrorKind {
    std::string exception; // "DecodeError"
    std::string code;      // "bad_picture"
};

// asUsage: raised as the command line's refusal, whatever its text.
ErrorKind KindOf(std::string_view message, bool asUsage = false);

// Turns the engine's errors (rindel::Error, the command line's UsageError, running out
// of memory) into the classes of rindel._errors, with message and code.
void RegisterErrorTranslator();

} // namespace rindel::python

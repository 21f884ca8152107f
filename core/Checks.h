#pragma once

#include "core/SpecifiedColorTable.h"

#include <optional>
#include <string>
#include <string_view>

// The checks an execution runs before it fills, each giving the message of the
// first problem it finds, or nothing when all is well.
namespace rindel {

// The fill texts, red, green, blue in that order.
std::optional<std::string> FirstFillColorProblem(std::string_view red, std::string_view green,
                                                 std::string_view blue);
// Every data row from 1, in each row red, green, blue.
std::optional<std::string> FirstTableProblem(const SpecifiedColorTable& table);

} // namespace rindel

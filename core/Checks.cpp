/*
 * Passes each colour text to CheckRGB in turn and stops at the first one refused, turning its
 * error text into a message that names the place.
 */
#include "core/Checks.h"

#include "core/ColourText.h"

namespace rindel {

std::optional<std::string> FirstFillColorProblem(std::string_view red, std::string_view green,
                                                 std::string_view blue) {
    // Order must match the values of Component, as the index is cast to it below.
    const std::string_view texts[] = {red, green, blue};
    std::string errorText;
    for (int c = 0; c < 3; ++c)
        if (!CheckRGB(texts[c], errorText))
            return FillColorMessage(static_cast<Component>(c), errorText);
    return std::nullopt;
}

std::optional<std::string> FirstTableProblem(const SpecifiedColorTable& table) {
    std::string errorText;
    // A table with no row beyond row 0 gives no problem.
    for (int row = 1; row < table.RowCount(); ++row)
        for (int c = 0; c < SpecifiedColorTable::kColumns; ++c)
            if (!CheckRGB(table.Cell(c, row), errorText))
                return TableRowMessage(row, static_cast<Component>(c), errorText);
    return std::nullopt;
}

} // namespace rindel

/*
 * Checks which problem is reported first when several colour texts are bad. Texts go in directly
 * or through a SpecifiedColorTable, and the result is nullopt or the finished message for the
 * first bad component. The expected messages come from the same Msg functions, so these tests fix
 * the order and choice of message, not its wording.
 */
#include "core/Checks.h"

#include "core/Messages.h"

#include <gtest/gtest.h>

namespace rindel {
namespace {

const std::string kEmptyText = Msg::NotInteger("");

TEST(Checks, FillTextsAreCheckedRedGreenBlue) {
    const struct {
        const char* red;
        const char* green;
        const char* blue;
        std::optional<std::string> problem;
    } cases[] = {
        {"255", "0", "255", std::nullopt},
        {" 7", "$FF", "007", std::nullopt},
        {"256", "abc", "", Msg::FillColor(Component::Red, Msg::ComponentRange())},
        {"0", "abc", "-1", Msg::FillColor(Component::Green, Msg::NotInteger("abc"))},
        {"0", "0", "", Msg::FillColor(Component::Blue, kEmptyText)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstFillColorProblem(c.red, c.green, c.blue), c.problem)
            << c.red << "," << c.green << "," << c.blue;
}

TEST(Checks, TableRowsAreCheckedInOrderAndABlankCellFails) {
    SpecifiedColorTable table;
    EXPECT_EQ(FirstTableProblem(table), Msg::TableRow(1, Component::Red, kEmptyText));

    // SetCell takes the column first, then the row. Row 0 is the header, so data starts at row 1.
    table.SetCell(0, 1, "0");
    table.SetCell(1, 1, "0");
    table.SetCell(2, 1, "0");
    EXPECT_EQ(FirstTableProblem(table), std::nullopt);

    AddRow(table);
    AddRow(table);
    // Red and green of row 2 keep what AddRow gave them, and that must pass for blue to be the
    // first problem.
    table.SetCell(2, 2, "5%");
    table.SetCell(1, 3, "256");
    EXPECT_EQ(FirstTableProblem(table), Msg::TableRow(2, Component::Blue, Msg::NotInteger("5%")));
    table.SetCell(2, 2, "5");
    EXPECT_EQ(FirstTableProblem(table), Msg::TableRow(3, Component::Green, Msg::ComponentRange()));
}

TEST(Checks, TheHeaderRowIsNeverChecked) {
    SpecifiedColorTable table;
    AddRow(table);
    DeleteRow(table);
    table.SetCell(0, 1, "1");
    table.SetCell(1, 1, "2");
    table.SetCell(2, 1, "3");
    table.SetCell(0, 0, "not a number");
    EXPECT_EQ(FirstTableProblem(table), std::nullopt);
}

} // namespace
} // namespace rindel

/*
 * Checks that a CompiledTable answers as the SpecifiedColorTable it was built from, also after
 * rows are appended, after the source table is gone and when several threads share it. The first
 * test runs a set of fills and remaps on copies of one picture and compares the collected Outcomes
 * of a grown and a freshly compiled table. The others compare pixels, error texts and stray
 * reports with fixed values or with the results of the uncompiled table.
 */
#include "core/CompiledTable.h"

#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/NearColours.h"
#include "core/Recolour.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rindel {

namespace {

using test::MakePicture;
using test::MakeTable;
using test::PixelsOf;
using test::TableRow;

constexpr Rgb kFill{255, 0, 255};

// What a table gives on one picture: the pixels (or failure) of each operation.
struct Outcome {
    // One entry per operation, in the order run, at the same index as its entry in errors.
    std::vector<std::vector<Rgb>> pixels;
    std::vector<std::optional<std::string>> errors;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Works on its own copy, so no operation sees the changes of the one before. The pixels are
// recorded after a failure too, which means two tables must also agree on what the picture looks
// like when the error is thrown.
template <typename Run> void Record(Outcome& outcome, const Bitmap& picture, const Run& run) {
    Bitmap work = picture;
    std::optional<std::string> error;
    try {
        run(work);
    } catch (const Error& e) {
        error = e.what();
    }
    outcome.pixels.push_back(PixelsOf(work));
    outcome.errors.push_back(error);
}

Outcome OutcomeOf(const CompiledTable& table, const Bitmap& picture) {
    Outcome outcome;
    const NearOptions near{6, ColourMetric::Rgb, Snapping::Off, 1};
    const NearOptions snap{6, ColourMetric::Channel, Snapping::Nearest, 1};
    Record(outcome, picture, [&](Bitmap& p) { FillUnlisted(p, table, kFill, 1); });
    Record(outcome, picture, [&](Bitmap& p) { FillListed(p, table, kFill, 1); });
    Record(outcome, picture, [&](Bitmap& p) { FillFar(p, table, kFill, near); });
    Record(outcome, picture, [&](Bitmap& p) { FillFar(p, table, kFill, snap); });
    Record(outcome, picture, [&](Bitmap& p) { FillNear(p, table, kFill, near); });
    Record(outcome, picture, [&](Bitmap& p) { RemapToKept(p, table, snap); });
    // The kept colours become a one-row picture so that they can be compared like the other
    // results. If KeptColours throws, p has not been assigned yet and still holds the original
    // picture.
    Record(outcome, picture, [&](Bitmap& p) {
        std::vector<Rgb> kept = table.KeptColours();
        p = MakePicture(static_cast<int>(kept.size()), 1, [&](int x, int) { return kept[x]; });
    });
    return outcome;
}

// The picking window adds a row a click: each step must answer as the table compiled
// anew, traps and the near colours' searches included (a search made before the step
// must not be reused after it).
TEST(CompiledTable, AppendingARowAnswersAsAFreshCompile) {
    std::mt19937 random(41);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Rows and pixels draw on the same few values, so that exact matches and close neighbours both
    // turn up in small pictures.
    const std::vector<int> values = {0, 3, 7, 250, 255};
    // "$FF" and "007" are other spellings of 255 and 7, "256" and "-1" convert but are no
    // component values, and the rest do not convert. About one cell in six is drawn from here.
    const std::vector<std::string> odd = {"", "x", "7 ", "256", "-1", "$FF", "007"};
    for (int round = 0; round < 60; ++round) {
        const Bitmap picture = MakePicture(9, 4, [&](int, int) {
            return Rgb{values[pick(5)], values[pick(5)], values[pick(5)]};
        });
        std::vector<TableRow> rows;
        std::optional<CompiledTable> grown;
        for (int step = 0; step < 8; ++step) {
            TableRow row;
            for (std::string& cell : row)
                cell = pick(6) == 0 ? odd[pick(odd.size())] : IntToText(values[pick(5)]);
            rows.push_back(row);
            // Only the first row goes through the constructor; the other seven steps append to the
            // same object, so errors would add up over a round.
            if (!grown)
                grown.emplace(MakeTable(rows));
            else
                grown->AppendRow(row[0], row[1], row[2]);
            const CompiledTable fresh(MakeTable(rows));
            // Running the operations on grown at every step also means its searches have been used
            // before the next row arrives.
            ASSERT_EQ(OutcomeOf(*grown, picture), OutcomeOf(fresh, picture))
                << "round " << round << " step " << step;
            EXPECT_EQ(grown->DataRowCount(), step + 1);
        }
    }
}

// The table it came from may change or go: the cells it needs, a bad one's text
// included, are its own.
TEST(CompiledTable, OutlivesItsTable) {
    // Held by pointer so that the table can be destroyed while the compiled one is still in use.
    auto table =
        std::make_unique<SpecifiedColorTable>(MakeTable({{"1", "2", "3"}, {"9", "bad cell", "0"}}));
    const CompiledTable compiled(*table);
    // Overwrites the bad cell, and the next line the red of row 1; had compiled kept a reference
    // to them, the expected error text and the match of the first pixel would both be lost.
    table->SetCell(1, 2, "changed");
    table->SetCell(0, 1, "200");
    table.reset();

    // The first pixel equals row 1. The second differs from it but has the red 9 of row 2, so the
    // comparison goes on to the bad green cell.
    Bitmap picture = MakePicture(2, 1, [](int x, int) { return x ? Rgb{9, 9, 9} : Rgb{1, 2, 3}; });
    try {
        FillUnlisted(picture, compiled, kFill);
        ADD_FAILURE() << "the trap was not reached";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), Msg::NotInteger("bad cell"));
    }
    EXPECT_EQ(PixelsOf(picture), (std::vector<Rgb>{{1, 2, 3}, {9, 9, 9}}));
    // No picture is involved here, so the bad cell fails the call whatever the pixels are.
    EXPECT_THROW(compiled.KeptColours(), Error);
}

// One table, many threads each filling its own pictures on the shared workers, as
// rindel-cli's -j does: every result is the one a single call gives.
TEST(CompiledTable, SharedByThreadsGivesTheResultOfOneCall) {
    std::vector<TableRow> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({IntToText(i * 6), IntToText(255 - i * 6), IntToText(i * 3 % 256)});
    const SpecifiedColorTable table = MakeTable(rows);
    std::mt19937 random(3);
    const Bitmap picture = MakePicture(640, 480, [&](int, int) {
        return Rgb{static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                   static_cast<int>(random() % 64)};
    });
    const NearOptions remap{0, ColourMetric::Ciede2000, Snapping::Edges, 3};
    const NearOptions far{25, ColourMetric::Rgb, Snapping::Nearest, 2};
    std::vector<std::vector<Rgb>> expected;
    // Generic so that the same calls run with the plain table, for the expected results, and with
    // the compiled one.
    const auto run = [&](const auto& tableArg, std::vector<std::vector<Rgb>>& out) {
        // The operations change a picture in place, so every call takes its own copies; the
        // threads only read the shared original.
        Bitmap a = picture, b = picture, c = picture;
        FillUnlisted(a, tableArg, kFill);
        FillFar(b, tableArg, kFill, far);
        RemapToKept(c, tableArg, remap);
        out = {PixelsOf(a), PixelsOf(b), PixelsOf(c)};
    };
    run(table, expected);
    const StrayReport strays = FindStrayColours(picture, table, far);

    const CompiledTable compiled(table);
    // Sized before the threads start: each one writes only to its own element, so no lock is
    // needed and nothing is reallocated.
    std::vector<std::vector<std::vector<Rgb>>> got(6);
    std::vector<StrayReport> gotStrays(6);
    {
        // The jthreads join when this block ends, so the comparisons below read finished results.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                run(compiled, got[t]);
                gotStrays[t] = FindStrayColours(picture, compiled, far);
            });
    }
    for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t], expected) << "thread " << t;
        EXPECT_EQ(gotStrays[t].Pixels, strays.Pixels);
        EXPECT_EQ(gotStrays[t].MostFrequent, strays.MostFrequent);
    }
}

} // namespace
} // namespace rindel

#pragma once

#include "core/Bitmap.h"
#include "core/NearColours.h"
#include "core/PaintRecipe.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace rindel::ui {

// How the working picture was made from the picture before by an execution: enough to
// make it again.
struct Execution {
    Bitmap Before;
    SpecifiedColorTable Table;
    PaintRecipe Recipe;
};

// Whether two executions make the same result: the same picture and recipe.
bool SameRun(const std::optional<Execution>& a, const std::optional<Execution>& b);

// The fill colour's three texts as typed, red, green, blue.
struct FillTexts {
    std::string Red = "255";
    std::string Green = "0";
    std::string Blue = "255";
    friend bool operator==(const FillTexts&, const FillTexts&) = default;
};

// What undo and redo go back and forth between: the table, the fill texts, and the
// execution whose result the working picture is (none: it is the picture before).
// Results are kept as recipes, not pixels, so that a step costs no picture.
struct DocumentState {
    SpecifiedColorTable Table;
    FillTexts Fill;
    std::optional<Execution> Run;
};

bool SameState(const DocumentState& a, const DocumentState& b);

// The steps that undo and redo walk, bounded: at most kMaxSteps each way, and at most
// kMaxRows table rows held in all, the oldest steps going first, so that a huge colour
// file loaded a few times does not take the memory.
class History {
public:
    static constexpr std::size_t kMaxSteps = 100;
    static constexpr std::size_t kMaxRows = 1 << 19;

    // An act is about to change the document, which is now as before. An act that
    // continues the one before it (typing on in one fill box: the same merge key, not
    // 0) adds no step. Any act ends what redo could bring back.
    void Record(DocumentState before, int mergeKey = 0);
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // The state to go back to (or forth); now is how the document is, which redo (or
    // undo) then brings back. Only when CanUndo (CanRedo).
    DocumentState Undo(DocumentState now);
    DocumentState Redo(DocumentState now);
    // The next act starts a step of its own, even with the last act's merge key.
    void EndMerge() { m_mergeKey = 0; }
    // Another picture is shown: the results were of the one before, so the steps keep
    // only their tables and fill texts, and steps that then differ in nothing go.
    void ForgetRuns(const DocumentState& now);

private:
    void Bound();

    std::deque<DocumentState> m_undo; // the latest at the back
    std::deque<DocumentState> m_redo; // the next to redo at the back
    int m_mergeKey = 0;
};

} // namespace rindel::ui

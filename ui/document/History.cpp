/*
 * Moves whole document states between two deques. Undo and Redo each pop the back of one and push
 * the caller's present state onto the other, so the state being left can be reached again. Record,
 * Undo and Redo follow a push with Bound, which trims from the fronts, farthest from the present.
 * SameState tells ForgetRuns which steps have become repeats once their runs are gone.
 */
#include "ui/document/History.h"

#include <utility>

namespace rindel::ui {

namespace {

bool SameRecipe(const PaintRecipe& a, const PaintRecipe& b) {
    // The threads never change a result.
    return a.Mode == b.Mode && a.Fill == b.Fill && a.Near.Tolerance == b.Near.Tolerance &&
           a.Near.Metric == b.Near.Metric && a.Near.Snap == b.Near.Snap;
}

std::size_t Rows(const std::deque<DocumentState>& steps) {
    std::size_t rows = 0;
    for (const DocumentState& step : steps)
        rows += static_cast<std::size_t>(step.Table.RowCount());
    return rows;
}

// Drops steps that differ in nothing from the one after them, or, for the last, from
// next.
void DropRepeats(std::deque<DocumentState>& steps, const DocumentState& next) {
    std::deque<DocumentState> kept;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const DocumentState& after = i + 1 < steps.size() ? steps[i + 1] : next;
        // steps[i + 1] is still whole here, as only earlier steps have been moved out. Of equal
        // neighbours the last stays: A A B with next B leaves one A.
        if (!SameState(steps[i], after))
            kept.push_back(std::move(steps[i]));
    }
    steps = std::move(kept);
}

} // namespace

bool SameRun(const std::optional<Execution>& a, const std::optional<Execution>& b) {
    if (!a || !b)
        return !a && !b;
    return std::as_const(a->Before).ImageData() == std::as_const(b->Before).ImageData() &&
           SameRecipe(a->Recipe, b->Recipe) && a->Table == b->Table;
}

bool SameState(const DocumentState& a, const DocumentState& b) {
    return a.Fill == b.Fill && SameRun(a.Run, b.Run) && a.Table == b.Table;
}

void History::Record(DocumentState before, int mergeKey) {
    m_redo.clear();
    // Key 0 never merges. With key 1 twice in a row, the first call stores the state before the
    // typing and the second stores nothing, so one undo takes back both.
    const bool merged = mergeKey != 0 && mergeKey == m_mergeKey && !m_undo.empty();
    m_mergeKey = mergeKey;
    if (merged)
        return;
    m_undo.push_back(std::move(before));
    Bound();
}

DocumentState History::Undo(DocumentState now) {
    DocumentState back = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(std::move(now));
    // Otherwise typing on in the same box after an undo would merge into an older step and get
    // none of its own.
    m_mergeKey = 0;
    Bound();
    return back;
}

DocumentState History::Redo(DocumentState now) {
    DocumentState forth = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(now));
    m_mergeKey = 0;
    Bound();
    return forth;
}

void History::ForgetRuns(const DocumentState& now) {
    for (std::deque<DocumentState>* steps : {&m_undo, &m_redo})
        for (DocumentState& step : *steps)
            step.Run.reset();
    DropRepeats(m_undo, now);
    // Redo's steps come after now, the next at the back: looked at from now onwards.
    std::deque<DocumentState> forward(m_redo.rbegin(), m_redo.rend());
    std::deque<DocumentState> kept;
    const DocumentState* previous = &now;
    for (DocumentState& step : forward) {
        if (!SameState(step, *previous)) {
            kept.push_back(std::move(step));
            // Later steps are compared with the last one kept; a deque's push_back leaves this
            // pointer valid.
            previous = &kept.back();
        }
    }
    m_redo.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
    m_mergeKey = 0;
}

void History::Bound() {
    while (m_undo.size() > kMaxSteps)
        m_undo.pop_front();
    while (m_redo.size() > kMaxSteps)
        m_redo.pop_front();
    // Undo's oldest go first, then redo's farthest.
    std::size_t rows = Rows(m_undo) + Rows(m_redo);
    // A single table of more than kMaxRows (524288) rows goes too, so undo can be empty right
    // after Record.
    while (rows > kMaxRows && !m_undo.empty()) {
        rows -= static_cast<std::size_t>(m_undo.front().Table.RowCount());
        m_undo.pop_front();
    }
    while (rows > kMaxRows && !m_redo.empty()) {
        rows -= static_cast<std::size_t>(m_redo.front().Table.RowCount());
        m_redo.pop_front();
    }
}

} // namespace rindel::ui

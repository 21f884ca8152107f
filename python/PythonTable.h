#pragma once

#include "cli/KeepPlan.h"
#include "core/NearColours.h"

#include <array>
#include <string>
#include <vector>

namespace rindel::python {

// rindel.Table: the kept colours compiled once, with what counts as near them, shared
// by every call and thread that uses it. Made as the command line's --keep, --keep-file,
// --tolerance and --metric are, with their refusals; its state is its rows' texts, so
// that a worker that unpickles it compiles the same table.
class PythonTable {
public:
    using Row = std::array<std::string, 3>;

    // Each row the three texts of a colour; none: a table that keeps nothing.
    PythonTable(const std::vector<Row>& rows, const std::string& tolerance,
                const std::string& metric);
    // Every table format --keep-file reads; refuses a file that keeps nothing.
    static PythonTable FromFile(const std::string& path, const std::string& tolerance,
                                const std::string& metric);

    const cli::KeepPlan& Kept() const { return m_kept; }
    bool AnyKept() const { return m_kept.anyKept; }
    const CompiledTable& Compiled() const { return *m_kept.compiled; }
    // Tolerance and Metric; no snapping, Threads 0.
    const NearOptions& Near() const { return m_near; }
    const std::string& Tolerance() const { return m_tolerance; }
    const std::string& Metric() const { return m_metric; }
    std::vector<Row> Rows() const;

private:
    PythonTable() = default;

    cli::KeepPlan m_kept;
    NearOptions m_near;
    std::string m_tolerance;
    std::string m_metric;
};

} // namespace rindel::python

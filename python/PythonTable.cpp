/*
 * Turns colours, given as texts or as a table file, into what the command line's planners make of
 * them, and keeps the tolerance and metric texts beside the result. Both ways in plan nearness
 * before the kept colours. Rows() reads the texts back, and a pickled table is rebuilt from them.
 */
#include "PythonTable.h"

namespace rindel::python {

PythonTable::PythonTable(const std::vector<Row>& rows, const std::string& tolerance,
                         const std::string& metric)
    : m_tolerance(tolerance), m_metric(metric) {
    cli::KeepOptions options;
    options.tolerance = tolerance;
    options.metric = metric;
    m_near = cli::PlanNear(options);
    // The rows go in as --keep's do, so that messages count them from 1.
    for (const Row& row : rows)
        options.keeps.push_back(row[0] + "," + row[1] + "," + row[2]);
    m_kept = cli::PlanKeep(options, true);
}

PythonTable PythonTable::FromFile(const std::string& path, const std::string& tolerance,
                                  const std::string& metric) {
    PythonTable table;
    table.m_tolerance = tolerance;
    table.m_metric = metric;
    cli::KeepOptions options;
    options.keepFile = path;
    options.tolerance = tolerance;
    options.metric = metric;
    table.m_near = cli::PlanNear(options);
    table.m_kept = cli::PlanKeep(options, false);
    return table;
}

std::vector<PythonTable::Row> PythonTable::Rows() const {
    std::vector<Row> rows;
    if (!m_kept.anyKept)
        return rows;
    // Data rows run from 1 to DataRowCount() inclusive, columns from 0: Cell(0, 1) is the first
    // colour's first text.
    for (int row = 1; row <= m_kept.table.DataRowCount(); ++row)
        rows.push_back(
            {m_kept.table.Cell(0, row), m_kept.table.Cell(1, row), m_kept.table.Cell(2, row)});
    return rows;
}

} // namespace rindel::python

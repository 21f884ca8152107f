/*
 * Binds the command line's fill, remap and check runs to Python, over files or over bytes in
 * memory. A binding copies its arguments into an options struct, releases the GIL for the run
 * itself, and takes it back before it builds Python objects from the outcomes. The file runs
 * return a list with a tuple for each outcome, in which a failed file carries its message and the
 * code KindOf finds for it. The bytes runs share PaintedBytes and return a single bytes object.
 */
#include "FileRuns.h"

#include "ErrorKinds.h"
#include "PythonTable.h"

#include "cli/FileRuns.h"
#include "cli/Streams.h"
#include "cli/Targets.h"
#include "core/ParallelFor.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

namespace rindel::python {

namespace py = pybind11;

namespace {

// Where the results of a run go, as rindel-cli's -o, --out-dir and --in-place say.
struct Targets {
    // Empty strings and false are what a new _Targets holds in Python; SetPaint hands the fields
    // on as they stand.
    std::string output;
    std::string outDir;
    bool inPlace = false;
    bool backup = false;
    std::string format;
    bool indexed = false;
    bool allowMissingRows = false;
};

// Fills in what fill and remap runs have in common. It takes the base options, so a FillOptions
// fits as well, and its caller sets fill, snap and listed afterwards. The value of jobs is
// expected to have been through Jobs already.
void SetPaint(cli::PaintOptions& options, const std::vector<std::string>& paths,
              const Targets& targets, int jobs, std::uint64_t memoryMiB, bool edges) {
    options.inputs = paths;
    options.output = targets.output;
    options.outDir = targets.outDir;
    options.inPlace = targets.inPlace;
    options.backup = targets.backup;
    options.format = targets.format;
    options.indexed = targets.indexed;
    options.allowMissingRows = targets.allowMissingRows;
    options.jobs = jobs;
    options.memoryMiB = memoryMiB;
    options.edges = edges;
}

const char* StatusName(cli::FileStatus status) {
    // There is no default case, so a compiler that warns about switches can point out a status
    // added later. Failed shares the return at the end with any value outside the enum.
    switch (status) {
    case cli::FileStatus::Written:
        return "written";
    case cli::FileStatus::Unchanged:
        return "unchanged";
    case cli::FileStatus::Failed:
        break;
    }
    return "failed";
}

// (status, message, code, notices, output, pixels changed) a file.
py::list OutcomeList(const std::vector<cli::FileOutcome>& outcomes) {
    // Creates Python objects, so the GIL must be held again by now.
    py::list list;
    for (const cli::FileOutcome& outcome : outcomes) {
        const bool failed = outcome.status == cli::FileStatus::Failed;
        // The code is an empty string unless the file failed. The pixel count is None when the
        // outcome has none, which keeps "not known" apart from a count of 0.
        list.append(py::make_tuple(
            StatusName(outcome.status), outcome.message,
            failed ? KindOf(outcome.message).code : std::string(), outcome.notices, outcome.output,
            outcome.pixelsChanged ? py::cast(*outcome.pixelsChanged) : py::none()));
    }
    return list;
}

// None means one job for each core CoreCount reports; 0 or less is refused with a ValueError
// rather than taken as a default.
int Jobs(std::optional<int> jobs) {
    if (jobs && *jobs < 1)
        throw py::value_error("jobs must be at least 1");
    return jobs ? *jobs : static_cast<int>(CoreCount());
}

// Without a format the result is empty, which leaves the choice to the run.
std::optional<PictureFormat> BytesFormat(const std::optional<std::string>& format) {
    if (!format)
        return std::nullopt;
    // Bytes have no file name to tell a format from, so the name of the standard stream is passed
    // in place of a path.
    return cli::OutputFormat(cli::kStandardStream, *format);
}

std::vector<std::uint8_t> BufferBytes(const py::handle& data) {
    Py_buffer view{};
    // Asking for a C-contiguous view lets the data be copied as one block. A failed request leaves
    // a Python error set, which is cleared so that only the TypeError thrown below is reported.
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear();
        throw py::type_error("data must be bytes-like");
    }
    const auto* begin = static_cast<const std::uint8_t*>(view.buf);
    // The length is in bytes whatever the item size: ten 16-bit items give 20. The copy is what
    // lets the run go on without the GIL, since other Python code may change a bytearray
    // meanwhile. It must be finished before the release, after which the pointer is no longer
    // valid.
    std::vector<std::uint8_t> bytes(begin, begin + view.len);
    PyBuffer_Release(&view);
    return bytes;
}

py::bytes AsBytes(const std::vector<std::uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A picture given as bytes, painted by run (without the GIL) into the bytes of the
// result in format, or the input's own.
template <typename Run>
py::bytes PaintedBytes(const py::handle& data, const std::optional<std::string>& format,
                       const Run& run) {
    // Format and data are both read before the GIL is given up, as BufferBytes works on a Python
    // object.
    const std::optional<PictureFormat> written = BytesFormat(format);
    const std::vector<std::uint8_t> bytes = BufferBytes(data);
    std::vector<std::uint8_t> result;
    {
        // The inner block ends the release. The GIL is taken back at its closing brace, also when
        // run throws, so that neither AsBytes nor the translation of an exception touches Python
        // without it.
        py::gil_scoped_release unlocked;
        result = run(bytes, written);
    }
    return AsBytes(result);
}

} // namespace

// Called once with the module being set up. The leading underscores mark the names as private by
// Python's convention.
void AddFileRuns(py::module_& module) {
    py::class_<Targets>(module, "_Targets")
        .def(py::init<>())
        .def_readwrite("output", &Targets::output)
        .def_readwrite("out_dir", &Targets::outDir)
        .def_readwrite("in_place", &Targets::inPlace)
        .def_readwrite("backup", &Targets::backup)
        .def_readwrite("format", &Targets::format)
        .def_readwrite("indexed", &Targets::indexed)
        .def_readwrite("allow_missing_rows", &Targets::allowMissingRows);

    module.def("_fill_files",
               [](const std::vector<std::string>& paths, const PythonTable& table,
                  const std::string& fill, bool snap, bool edges, bool listed,
                  const Targets& targets, std::optional<int> jobs, std::uint64_t memoryMiB) {
                   cli::FillOptions options;
                   // Jobs is called here, while the GIL is held, so a bad count is refused before
                   // any file is touched.
                   SetPaint(options, paths, targets, Jobs(jobs), memoryMiB, edges);
                   options.fill = fill;
                   options.snap = snap;
                   options.listed = listed;
                   std::vector<cli::FileOutcome> outcomes;
                   {
                       py::gil_scoped_release unlocked;
                       // The table is used by reference without the GIL. It stays alive because
                       // the call holds its arguments until it returns, while paths and options
                       // are C++ copies.
                       outcomes = cli::FillEach(options, table.Kept(), table.Near());
                   }
                   return OutcomeList(outcomes);
               });
    module.def("_remap_files",
               [](const std::vector<std::string>& paths, const PythonTable& table, bool edges,
                  const Targets& targets, std::optional<int> jobs, std::uint64_t memoryMiB) {
                   // The plain PaintOptions suffice, as a remap has no fill, snap or listed to
                   // pass on.
                   cli::PaintOptions options;
                   SetPaint(options, paths, targets, Jobs(jobs), memoryMiB, edges);
                   std::vector<cli::FileOutcome> outcomes;
                   {
                       py::gil_scoped_release unlocked;
                       outcomes = cli::RemapEach(options, table.Kept(), table.Near());
                   }
                   return OutcomeList(outcomes);
               });
    module.def("_check_files", [](const std::vector<std::string>& paths, const PythonTable& table,
                                  std::optional<int> jobs) {
        cli::CheckOptions options;
        options.inputs = paths;
        options.jobs = Jobs(jobs);
        std::vector<cli::CheckOutcome> outcomes;
        {
            py::gil_scoped_release unlocked;
            outcomes = cli::CheckEach(options, table.Kept(), table.Near());
        }
        // Unlike OutcomeList, the tuple ends with the report, or None for a failed file, and the
        // status is "checked" or "failed".
        py::list list;
        for (const cli::CheckOutcome& outcome : outcomes)
            list.append(py::make_tuple(
                outcome.failed ? "failed" : "checked", outcome.message,
                outcome.failed ? KindOf(outcome.message).code : std::string(), outcome.notices,
                outcome.failed ? py::none() : py::cast(outcome.report)));
        return list;
    });
    module.def("_fill_bytes", [](const py::handle& data, const PythonTable& table,
                                 const std::string& fill, bool snap, bool edges, bool listed,
                                 bool indexed, const std::optional<std::string>& format) {
        cli::FillOptions options;
        options.fill = fill;
        options.snap = snap;
        options.edges = edges;
        options.listed = listed;
        options.indexed = indexed;
        // The one input has no path and is listed as "-". Jobs and memory are not set and keep the
        // defaults of the options.
        options.inputs = {"-"};
        // Runs inside PaintedBytes with the GIL released, so it may use only C++ data. Capturing
        // by reference holds because PaintedBytes returns before options goes out of scope.
        return PaintedBytes(data, format, [&](const auto& bytes, const auto& written) {
            return cli::FillBytes(bytes, options, table.Kept(), table.Near(), written);
        });
    });
    module.def("_remap_bytes", [](const py::handle& data, const PythonTable& table, bool edges,
                                  bool indexed, const std::optional<std::string>& format) {
        cli::PaintOptions options;
        options.edges = edges;
        options.indexed = indexed;
        options.inputs = {"-"};
        // The same path as for _fill_bytes, including the rule that no Python object may be
        // touched in here.
        return PaintedBytes(data, format, [&](const auto& bytes, const auto& written) {
            return cli::RemapBytes(bytes, options, table.Kept(), table.Near(), written);
        });
    });
}

} // namespace rindel::python

#pragma once

#include <pybind11/pybind11.h>

namespace rindel::python {

// _fill_files, _remap_files, _check_files, _fill_bytes and _remap_bytes: the command
// line's runs over files and bytes, for rindel's pure-Python functions around them.
void AddFileRuns(pybind11::module_& module);

} // namespace rindel::python

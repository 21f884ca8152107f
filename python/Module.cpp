// The Python module's C++ half: the engine's fills, remap and check and the formats'
// read and write entry on NumPy arrays and bytes. Every call that touches pixels lets
// go of the GIL while it does.
#include "ArrayPicture.h"
#include "ErrorKinds.h"
#include "FileRuns.h"
#include "PythonTable.h"

#include "cli/FillPlan.h"
#include "cli/KeepPlan.h"
#include "cli/Streams.h"
#include "cli/Targets.h"
#include "cli/UsageError.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/NearColours.h"
#include "core/PaintRecipe.h"
#include "core/ParallelFor.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/FormatTable.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;
using namespace rindel;
using namespace rindel::python;

namespace {

// The threads one call may use: those asked for, within the module's limit.
std::size_t CallThreads(std::optional<int> threads) {
    // Tested before the cast below: as a std::size_t, -1 would turn into a huge number and
    // std::min would quietly make it CoreCount().
    if (threads && *threads < 1)
        throw py::value_error("threads must be at least 1");
    // The smaller of the two wins: with CoreCount() at 4, threads=8 gives 4 and threads=2 gives 2.
    // None takes the whole limit.
    return threads ? std::min<std::size_t>(static_cast<std::size_t>(*threads), CoreCount())
                   : CoreCount();
}

// The array a call writes its result into: out when given (of image's shape), else a
// new one.
py::array ResultArray(const ImageShape& shape, const py::object& out) {
    if (out.is_none())
        return NewImage(shape);
    py::array given = AsImage(out, "out", true);
    const ImageShape outShape = CheckImage(given, "out", true);
    // Channels count as well, so an RGB image cannot go into an RGBA out of the same height and
    // width: FromBitmap is given the image's shape, not out's.
    if (outShape.height != shape.height || outShape.width != shape.width ||
        outShape.channels != shape.channels)
        throw py::value_error("out must have the shape of image");
    return given;
}

// Runs change on image's pixels as a picture and writes the picture into the result,
// without the GIL from the first pixel read to the last written.
py::array Painted(const py::handle& imageObject, const py::object& out, std::size_t threads,
                  const std::function<void(Bitmap&)>& change) {
    const py::array image = AsImage(imageObject, "image");
    const ImageShape shape = CheckImage(image, "image");
    py::array result = ResultArray(shape, out);
    const auto* pixels = static_cast<const std::uint8_t*>(image.data());
    // Both raw pointers are taken while the GIL is still held, since the code below may not touch
    // a Python object. mutable_data() also throws if the array is not writeable.
    auto* target = static_cast<std::uint8_t*>(result.mutable_data());
    {
        py::gil_scoped_release unlocked;
        // An image without pixels skips change altogether. Returning from inside the unlocked
        // block moves the array out, which changes no reference count and so needs no GIL.
        if (shape.Empty())
            return result;
        // The picture is read in full, then changed, and written out last. That order lets out be
        // image itself, and when change throws, the result's pixels have not been touched.
        Bitmap picture = ToBitmap(pixels, shape, threads);
        change(picture);
        FromBitmap(picture, target, shape, threads);
    }
    return result;
}

// A colour's three texts: from a sequence of three integers, or an "R,G,B" text.
PythonTable::Row ColourTexts(const py::handle& colour, const char* name) {
    // Text comes first because a Python str is a sequence too: "1,2" has three characters, so it
    // would pass the length test below and then be refused for its components.
    if (py::isinstance<py::str>(colour))
        return cli::SplitColour(name, colour.cast<std::string>());
    if (!py::isinstance<py::sequence>(colour) || py::len(colour) != 3)
        throw py::type_error(std::string(name) +
                             ": a colour is three integers (R, G, B) or an \"R,G,B\" text");
    PythonTable::Row texts;
    for (int c = 0; c < 3; ++c) {
        const py::object value = colour[py::int_(c)];
        // Python's bool is a subclass of int, so True would pass as an integer without the second
        // test.
        if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
            throw py::type_error(std::string(name) + ": a component is an integer, not " +
                                 std::string(py::str(py::type::of(value).attr("__name__"))));
        // The component goes on as decimal text with no range looked at here: 300 becomes "300",
        // and judging it is left to whatever reads the texts.
        texts[c] = std::string(py::str(value));
    }
    return texts;
}

// Joins the texts into the form the command line's fill option takes: (255, 0, 10) becomes
// "255,0,10".
std::string ColourText(const PythonTable::Row& texts) {
    return texts[0] + "," + texts[1] + "," + texts[2];
}

// A tolerance as the command line reads it: a number's plain decimal, or a text.
std::string ToleranceText(const py::handle& tolerance) {
    if (py::isinstance<py::str>(tolerance))
        return tolerance.cast<std::string>();
    // Has to come before the int test, which a bool would pass, its text then being "True" or
    // "False".
    if (py::isinstance<py::bool_>(tolerance))
        throw py::type_error("tolerance is a number, not bool");
    if (py::isinstance<py::int_>(tolerance))
        return std::string(py::str(tolerance));
    if (py::isinstance<py::float_>(tolerance)) {
        const double value = tolerance.cast<double>();
        // repr gives the shortest text; one with an exponent is written out instead.
        std::string text = py::repr(tolerance);
        // 0.1 keeps its repr, "0.1". 1e-05 has the repr "1e-05" and is written out as
        // "0.00001000000000000000", with 20 decimals. The text inf or nan goes on as it is, for
        // the tolerance's own parser to judge.
        if (std::isfinite(value) && text.find_first_of("eE") != std::string::npos)
            text = py::str(py::module_::import("builtins").attr("format")(tolerance, ".20f"));
        return text;
    }
    throw py::type_error("tolerance is a number");
}

// Colours are turned into texts one by one, so integers and "R,G,B" texts may be mixed in one
// call. An empty iterable gives no rows and thus a table that keeps nothing.
PythonTable MakeTable(const py::iterable& colours, const py::handle& tolerance,
                      const std::string& metric) {
    std::vector<PythonTable::Row> rows;
    for (const py::handle colour : colours)
        rows.push_back(ColourTexts(colour, "colours"));
    return PythonTable(rows, ToleranceText(tolerance), metric);
}

// Built from the table's own rows and texts rather than the arguments it was made with, for
// example rindel.Table([(1, 2, 3)], tolerance=0, metric='rgb').
std::string ReprOf(const PythonTable& table) {
    std::string text = "rindel.Table([";
    const auto rows = table.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += (i ? ", " : "") + std::string("(") + rows[i][0] + ", " + rows[i][1] + ", " +
                rows[i][2] + ")";
    return text + "], tolerance=" + table.Tolerance() + ", metric='" + table.Metric() + "')";
}

cli::FillPlan PlanArrayFill(const PythonTable& table, const py::handle& fillColour, bool snap,
                            bool edges, bool listed, std::size_t threads) {
    cli::FillOptions options;
    options.fill = ColourText(ColourTexts(fillColour, "fill"));
    options.snap = snap;
    options.edges = edges;
    options.listed = listed;
    // cli::PlanFill decides what snap, edges and listed mean together; nothing here checks the
    // combination. The thread count is set on the finished plan, because the table's own options
    // carry none.
    cli::FillPlan plan = cli::PlanFill(options, table.Kept(), table.Near());
    plan.recipe.Near.Threads = static_cast<unsigned>(threads);
    return plan;
}

py::array Fill(const py::handle& image, const PythonTable& table, const py::handle& fillColour,
               bool snap, bool edges, bool listed, const py::object& out,
               std::optional<int> threads) {
    // The plan is made before Painted looks at the image, so a bad fill colour or thread count is
    // refused first, even for an empty image. The lambda below may hold the plan by reference
    // because Painted runs it before returning.
    const cli::FillPlan plan =
        PlanArrayFill(table, fillColour, snap, edges, listed, CallThreads(threads));
    return Painted(image, out, plan.recipe.Near.Threads,
                   [&](Bitmap& picture) { cli::Paint(picture, plan); });
}

py::array Remap(const py::handle& image, const PythonTable& table, bool edges,
                const py::object& out, std::optional<int> threads) {
    // The recipe takes its own copy of the table's near options. Snapping and threads are then set
    // on that copy, so the table, which other threads may be using, stays unchanged.
    PaintRecipe recipe{PaintMode::Remap, {}, table.Near()};
    recipe.Near.Snap = edges ? Snapping::Edges : Snapping::Nearest;
    recipe.Near.Threads = static_cast<unsigned>(CallThreads(threads));
    // A table that keeps nothing leaves every pixel as it is.
    return Painted(image, out, recipe.Near.Threads, [&](Bitmap& picture) {
        // Compiled() dereferences its pointer without a test, so AnyKept() is asked first, as
        // wherever this module calls it. When nothing is painted, Painted still copies the image
        // into the result.
        if (table.AnyKept())
            Paint(picture, table.Compiled(), recipe);
    });
}

StrayReport Check(const py::handle& imageObject, const PythonTable& table, std::size_t mostFrequent,
                  std::optional<int> threads) {
    const py::array image = AsImage(imageObject, "image");
    const ImageShape shape = CheckImage(image, "image");
    // Every pixel would be stray: as the command line, a mistake more often than a wish.
    if (!table.AnyKept())
        throw cli::UsageError(Msg::NothingKept());
    // A copy, so that this call's thread count does not reach the shared table.
    NearOptions near = table.Near();
    near.Threads = static_cast<unsigned>(CallThreads(threads));
    // No pixels means no stray ones: the report keeps its defaults. The table and the thread count
    // have been checked by now, so mistakes in them show on an empty image too.
    if (shape.Empty())
        return {};
    const auto* pixels = static_cast<const std::uint8_t*>(image.data());
    // Holds until the function returns. Locals are destroyed in reverse order, so the picture goes
    // first, then the GIL comes back, and after that the image's reference is dropped, which needs
    // it. Keep image declared above this line.
    py::gil_scoped_release unlocked;
    const Bitmap picture = ToBitmap(pixels, shape, near.Threads);
    return FindStrayColours(picture, table.Compiled(), near, mostFrequent);
}

// indices (H x W uint8) and palette (N x 3 uint8): the kept colours in table order, and
// black after them when some pixel is fully transparent, the entry those pixels take.
py::tuple ToIndexed(const py::handle& imageObject, const PythonTable& table,
                    std::optional<int> threads) {
    const py::array image = AsImage(imageObject, "image");
    const ImageShape shape = CheckImage(image, "image");
    if (!table.AnyKept())
        throw cli::UsageError(Msg::NothingKept());
    const std::vector<Rgb> kept = table.Compiled().KeptColours();
    py::array_t<std::uint8_t> indices(
        {static_cast<py::ssize_t>(shape.height), static_cast<py::ssize_t>(shape.width)});
    // Declared outside the unlocked block because its colours are needed again once the GIL is
    // back, to make the palette array.
    IndexedColours indexed;
    if (shape.Empty()) {
        // An empty image has no transparent pixel, so its palette is just the kept colours, with
        // no black entry added.
        indexed.colours = kept;
    } else {
        const auto* pixels = static_cast<const std::uint8_t*>(image.data());
        auto* target = indices.mutable_data();
        const std::size_t callThreads = CallThreads(threads);
        py::gil_scoped_release unlocked;
        indexed = IndexColours(ToBitmap(pixels, shape, callThreads), kept);
        // The indices are copied as one run, which fits because a new array_t is C-contiguous: in
        // an image 10 wide, the pixel at row 2, column 3 is element 23.
        std::copy(indexed.indices.begin(), indexed.indices.end(), target);
    }
    // The size comes from the colours IndexColours returned, not from kept, since it may have
    // added the entry for transparent pixels: 5 kept colours make a 5 x 3 or a 6 x 3 array.
    py::array_t<std::uint8_t> palette(
        {static_cast<py::ssize_t>(indexed.colours.size()), py::ssize_t{3}});
    // Checks once that the array is writeable and has two dimensions. The element accesses below
    // have no bounds check and rely on the loop's limit being the size the array was made with.
    auto entries = palette.mutable_unchecked<2>();
    for (std::size_t i = 0; i < indexed.colours.size(); ++i) {
        const auto row = static_cast<py::ssize_t>(i);
        entries(row, 0) = static_cast<std::uint8_t>(indexed.colours[i].Red);
        entries(row, 1) = static_cast<std::uint8_t>(indexed.colours[i].Green);
        entries(row, 2) = static_cast<std::uint8_t>(indexed.colours[i].Blue);
    }
    return py::make_tuple(indices, palette);
}

// The picture's array: RGBA when it has alpha, else RGB.
py::array PictureArray(const Bitmap& picture) {
    const ImageShape shape{static_cast<std::size_t>(picture.Height()),
                           static_cast<std::size_t>(picture.Width()),
                           picture.HasAlpha() ? std::size_t{4} : std::size_t{3}};
    py::array_t<std::uint8_t> result = NewImage(shape);
    auto* target = result.mutable_data();
    // The array has to be made before this, as creating one needs the GIL; just the copying of
    // pixels runs without it. There is no threads argument when reading, so CoreCount() sets the
    // limit.
    py::gil_scoped_release unlocked;
    FromBitmap(picture, target, shape, CoreCount());
    return result;
}

// The name users know a format by, as the formats' messages give it.
std::string_view FormatLabel(PictureFormat format) {
    // A format without a row in the table gives an empty label instead of a null dereference.
    const FormatDescriptor* row = Describe(format);
    return row ? row->Name : std::string_view();
}

// A format= argument: as --format names it; for reading, the formats only read too.
PictureFormat FormatOfName(const std::string& name, bool reading) {
    // Reading asks FormatByName first, so that a format write does not offer, such as JPEG, can
    // still be required of a source. Writing, and a name not found, go to the command line's own
    // parser, with the standard stream in place of a path because no file name is at hand.
    if (const PictureFormat named = FormatByName(name); reading && named != PictureFormat::Unknown)
        return named;
    return *cli::OutputFormat(std::string(cli::kStandardStream), name);
}

// Decodes by content; a format given (not Unknown) must be the one the content shows.
DecodedPicture DecodeAs(std::span<const std::uint8_t> bytes, PictureFormat asked) {
    // The message names the format asked for, not the one found: PNG bytes with BMP asked for are
    // reported as a bad BMP. Empty input skips this test and is left to DecodePicture.
    if (asked != PictureFormat::Unknown && !bytes.empty() && SniffFormat(bytes) != asked)
        throw Error(Msg::BadPicture(FormatLabel(asked)));
    return DecodePicture(bytes);
}

// A bytes-like object's bytes, held for the life of this.
class HeldBytes {
public:
    explicit HeldBytes(const py::handle& source) {
        // Contiguous memory is required because Bytes() hands out one plain block; a memoryview
        // with a step, such as view[::2], is refused. The failed call leaves a Python exception
        // set, which is cleared before the message is built with further Python calls. A throwing
        // constructor runs no destructor, so nothing is released that was not acquired.
        if (PyObject_GetBuffer(source.ptr(), &m_view, PyBUF_C_CONTIGUOUS) != 0) {
            PyErr_Clear();
            throw py::type_error("source must be a path or bytes-like, not " +
                                 std::string(py::str(py::type::of(source).attr("__name__"))));
        }
    }
    // Needs the GIL, so an object of this class must be declared before any gil_scoped_release in
    // its scope, as Read does. Copying is deleted because two copies would release one view twice.
    ~HeldBytes() { PyBuffer_Release(&m_view); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    std::span<const std::uint8_t> Bytes() const {
        // len counts bytes, not items: a buffer of ten 16-bit numbers gives a span of 20.
        return {static_cast<const std::uint8_t*>(m_view.buf), static_cast<std::size_t>(m_view.len)};
    }

private:
    Py_buffer m_view{};
};

// A bytes object is neither of these, so Read takes b"a.png" as picture data and not as a file
// name.
bool IsPath(const py::handle& source) {
    return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

std::string PathOf(const py::handle& path) {
    // os.fsdecode takes str, bytes and path-like objects and raises TypeError for others. Write
    // and from_file therefore accept a bytes path, though Read does not.
    const py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

py::array Read(const py::object& source, const std::optional<std::string>& format) {
    // Settled before the source is opened, so a bad format name is refused without reading
    // anything.
    const PictureFormat asked = format ? FormatOfName(*format, true) : PictureFormat::Unknown;
    DecodedPicture decoded;
    if (IsPath(source)) {
        const std::string path = PathOf(source);
        // Opening, reading and decoding all happen without the GIL. The path is already a
        // std::string, and decoded lives outside the branch, so PictureArray can use it once the
        // GIL is back.
        py::gil_scoped_release unlocked;
        const ReadOnlyFile file(path);
        decoded = DecodeAs(file.ReadAll(), asked);
    } else {
        const HeldBytes bytes(source);
        py::gil_scoped_release unlocked;
        decoded = DecodeAs(bytes.Bytes(), asked);
    }
    return PictureArray(decoded.picture);
}

void Write(const py::object& pathObject, const py::handle& imageObject,
           const std::optional<std::string>& format, const py::object& palette) {
    const std::string path = PathOf(pathObject);
    const py::array image = AsImage(imageObject, "image");
    const ImageShape shape = CheckImage(image, "image");
    // The format given, else the one the name's extension names.
    const PictureFormat written =
        format ? FormatOfName(*format, false) : *cli::OutputFormat(path, {});
    std::optional<std::vector<Rgb>> colours;
    if (!palette.is_none()) {
        if (written != PictureFormat::Png)
            throw cli::UsageError(Msg::IndexedNeedsPng());
        // Engaged even when the palette turns out empty: an empty sequence still takes the indexed
        // route below, unlike None.
        colours.emplace();
        for (const py::handle colour : palette) {
            const PythonTable::Row texts = ColourTexts(colour, "palette");
            colours->push_back({std::stoi(texts[0]), std::stoi(texts[1]), std::stoi(texts[2])});
        }
    }
    // Refused while the target file is still untouched, as are a bad format, image or palette
    // above.
    if (shape.Empty())
        throw Error(Msg::CannotEncode(FormatLabel(written)));
    const auto* pixels = static_cast<const std::uint8_t*>(image.data());
    py::gil_scoped_release unlocked;
    const Bitmap picture = ToBitmap(pixels, shape, CoreCount());
    if (colours) {
        // The whole PNG is encoded in memory before ReplaceFile is called, so a pixel that is not
        // in the palette leaves the file at path as it was.
        const std::vector<std::uint8_t> bytes = EncodePngIndexed(picture, *colours);
        ReplaceFile(path, std::as_bytes(std::span(bytes)));
    } else {
        WritePicture(picture, path, written);
    }
}

// Each entry is ((red, green, blue), pixels). The property, the repr and the pickled state share
// this shape, and unpickling below casts to it, so the two must change together.
py::list MostFrequentList(const StrayReport& report) {
    py::list list;
    for (const StrayColour& stray : report.MostFrequent)
        list.append(py::make_tuple(
            py::make_tuple(stray.Colour.Red, stray.Colour.Green, stray.Colour.Blue), stray.Pixels));
    return list;
}

} // namespace

PYBIND11_MODULE(_rindel, module) {
    module.doc() = "The engine of Rindel on NumPy arrays, bytes and files.";
    RegisterErrorTranslator();
    AddFileRuns(module);

    py::class_<PythonTable>(module, "Table", R"(A table of colours to keep, compiled once.

Table(colours, *, tolerance=0, metric="rgb")

colours: each a sequence of three integers 0..255 (R, G, B) or an "R,G,B" text.
tolerance: colours within this distance of a kept colour count as kept (a number or
a decimal text, at least 0). metric: "channel", "rgb" or "ciede2000".
A Table is reused by every call and thread, and pickles (its colours' texts), so that
Dask workers receive it.)")
        .def(py::init(&MakeTable), py::arg("colours"), py::kw_only(), py::arg("tolerance") = 0,
             py::arg("metric") = "rgb")
        .def_static(
            "from_file",
            [](const py::object& path, const py::handle& tolerance, const std::string& metric) {
                return PythonTable::FromFile(PathOf(path), ToleranceText(tolerance), metric);
            },
            py::arg("path"), py::kw_only(), py::arg("tolerance") = 0, py::arg("metric") = "rgb",
            R"(The colours of a table file, in every format rindel-cli --keep-file reads:
a colour file, GIMP, JASC and Adobe palettes, hex lists, CVAT label maps, a picture's colours.)")
        .def_property_readonly(
            "colours",
            [](const PythonTable& table) {
                std::vector<std::tuple<int, int, int>> colours;
                if (table.AnyKept())
                    for (const Rgb& c : table.Compiled().KeptColours())
                        colours.emplace_back(c.Red, c.Green, c.Blue);
                return colours;
            },
            "The kept colours, each once, in table order.")
        .def_property_readonly("tolerance",
                               [](const PythonTable& table) { return table.Near().Tolerance; })
        .def_property_readonly("metric", &PythonTable::Metric)
        .def("__len__",
             [](const PythonTable& table) {
                 // Counts the same list the colours property returns, so len(table) equals
                 // len(table.colours); it is 0 for a table that keeps nothing.
                 return table.AnyKept() ? table.Compiled().KeptColours().size() : 0;
             })
        .def("__repr__", &ReprOf)
        .def(py::pickle(
            [](const PythonTable& table) {
                // The state is texts, not the compiled table: unpickling runs the constructor,
                // which compiles again and applies the same refusals. A table from from_file
                // carries its rows along, so a worker needs no access to the file.
                return py::make_tuple(table.Rows(), table.Tolerance(), table.Metric());
            },
            [](const py::tuple& state) {
                // Must precede the indexing below, which counts on three items: rows, tolerance,
                // metric.
                if (state.size() != 3)
                    throw py::value_error("not the state of a rindel.Table");
                return PythonTable(state[0].cast<std::vector<PythonTable::Row>>(),
                                   state[1].cast<std::string>(), state[2].cast<std::string>());
            }));

    py::class_<StrayReport>(module, "CheckResult",
                            "The pixels near no kept colour: how many, of how many colours, and "
                            "the most frequent of those colours with their pixels.")
        .def_readonly("pixels", &StrayReport::Pixels)
        .def_readonly("colours", &StrayReport::Colours)
        .def_property_readonly("most_frequent", &MostFrequentList)
        .def_property_readonly("clean", [](const StrayReport& r) { return r.Pixels == 0; })
        .def("__repr__",
             [](const StrayReport& r) {
                 return "rindel.CheckResult(pixels=" + std::to_string(r.Pixels) +
                        ", colours=" + std::to_string(r.Colours) +
                        ", most_frequent=" + std::string(py::repr(MostFrequentList(r))) + ")";
             })
        .def(py::pickle(
            [](const StrayReport& r) {
                return py::make_tuple(r.Pixels, r.Colours, MostFrequentList(r));
            },
            [](const py::tuple& state) {
                StrayReport r;
                r.Pixels = state[0].cast<std::uint64_t>();
                r.Colours = state[1].cast<std::uint64_t>();
                for (const py::handle item : state[2]) {
                    // Unpacks what MostFrequentList wrote, for example ((255, 0, 0), 12) for
                    // twelve stray red pixels.
                    const auto [colour, pixels] =
                        item.cast<std::pair<std::tuple<int, int, int>, std::uint64_t>>();
                    r.MostFrequent.push_back(
                        {{std::get<0>(colour), std::get<1>(colour), std::get<2>(colour)}, pixels});
                }
                return r;
            }));

    // The image arrives as a plain handle, so pybind11 converts nothing and AsImage and CheckImage
    // decide what is accepted.
    module.def("fill", &Fill, py::arg("image"), py::arg("table"), py::arg("fill"), py::kw_only(),
               py::arg("snap") = false, py::arg("edges") = false, py::arg("listed") = false,
               py::arg("out") = py::none(), py::arg("threads") = py::none(),
               R"(Paints every pixel whose colour is not kept with the fill colour.

image: H x W x 3 (RGB) or H x W x 4 (RGBA) uint8, C-contiguous; it is not changed.
fill: (R, G, B) or "R,G,B". snap: pixels near a kept colour take the nearest one.
edges: with snap, prefer the kept colours among a pixel's 8 neighbours. listed: paint
only the kept colours instead (exact: no tolerance, no snap). out: an array of image's
shape to write the result into (image itself for in place). threads: at most this many
(default: set_threads'). Fully transparent pixels stay as they are; alpha never changes.
Returns the result (out when given).)");
    module.def("remap", &Remap, py::arg("image"), py::arg("table"), py::kw_only(),
               py::arg("edges") = false, py::arg("out") = py::none(),
               py::arg("threads") = py::none(),
               R"(Gives every pixel its nearest kept colour (the table's metric).

edges: prefer the kept colours among a pixel's 8 neighbours, so that a blended edge
takes one side's colour. Returns a new array unless out is given.)");
    // most_frequent is a std::size_t, so pybind11 refuses a negative number with a TypeError
    // before Check runs.
    module.def("check", &Check, py::arg("image"), py::arg("table"), py::kw_only(),
               py::arg("most_frequent") = 10, py::arg("threads") = py::none(),
               R"(The pixels of image near no kept colour, as a CheckResult.)");
    module.def("to_indexed", &ToIndexed, py::arg("image"), py::arg("table"), py::kw_only(),
               py::arg("threads") = py::none(),
               R"(Each pixel's index among the table's kept colours: (indices, palette).

indices: H x W uint8; palette: N x 3 uint8, the kept colours in table order, then black
for fully transparent pixels when there are some (as a palette PNG writes them). Every
other pixel must be exactly a kept colour (fill or remap first): EncodeError
not_in_palette otherwise, partly_transparent_in_palette for alpha between 0 and 255.)");
    module.def("read", &Read, py::arg("source"), py::kw_only(), py::arg("format") = py::none(),
               R"(Decodes a picture: source is a path or bytes-like.

The format is told by the content (BMP, PNG, JPEG, GIF, WebP, TIFF), never by a file
name; format= ("png", ...) requires that one. Returns H x W x 3 uint8, or H x W x 4 when
the picture has alpha; of several frames, the first.)");
    module.def("write", &Write, py::arg("path"), py::arg("image"), py::kw_only(),
               py::arg("format") = py::none(), py::arg("palette") = py::none(),
               R"(Writes image to path through the safe replacement.

format: "bmp", "png", "gif", "webp" or "tiff"; by default the one path's extension names.
palette: colours, to write a palette PNG whose entries are those colours in that order
(every pixel must be one of them, or fully transparent).)");
    module.def(
        "set_threads",
        [](std::optional<int> threads) {
            // Zero is allowed here, unlike in a call's own threads argument, because it stands for
            // the default; None is passed on as 0 too. Negatives must be stopped before the cast
            // makes them huge.
            if (threads && *threads < 0)
                throw py::value_error("threads must be at least 0");
            SetThreadLimit(threads ? static_cast<std::size_t>(*threads) : 0);
        },
        py::arg("threads"),
        R"(Bounds the threads every later call may run on, the codecs' included.

0 or None: back to the default, RINDEL_NUM_THREADS when set, else the CPUs this process
may use (its affinity and its cgroup's CPU quota).)");
    // This is the limit CallThreads applies, so it follows set_threads, while available_cores
    // below reports the machine's side.
    module.def(
        "get_threads", [] { return CoreCount(); },
        "The threads a call may run on now (see set_threads).");
    module.def(
        "available_cores", [] { return AvailableCores(); },
        "The CPUs this process may use: its affinity and its cgroup's CPU quota.");
    module.def(
        "error_kind",
        [](const std::string& message) {
            const ErrorKind kind = KindOf(message);
            return py::make_tuple(kind.exception, kind.code);
        },
        py::arg("message"), "The exception class name and code of an engine message.");
}

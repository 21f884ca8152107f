/*
 * Tells from the text of an engine message alone which Python exception class and code it gets.
 * Templates calls the message functions with marks for arguments, and Pieces cuts the marks out,
 * leaving the fixed text that a real message must contain in the same order. KindOf tries these
 * templates from the most fixed text to the least, takes the first that matches, and then adjusts
 * the result for a full disk or a usage error. RegisterErrorTranslator puts this behind pybind11,
 * so that the engine's exceptions reach Python as classes of rindel._errors.
 */
#include "ErrorKinds.h"

#include "cli/UsageError.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <vector>

namespace rindel::python {

namespace py = pybind11;

namespace {

// What stands for an argument in a template's sample: a text, and a number.
constexpr std::string_view kText = "\x1f";
// Has to fit an int, as Templates also passes it as one: 987654321 is below the limit of
// 2147483647, so its digits are the same through each type used. Fixed text containing these
// digits would be cut as if an argument stood there.
constexpr long long kNumber = 987654321;

// A template as its fixed pieces, between the places its arguments took.
struct Template {
    // Never empty: a sample with n marks gives n + 1 pieces, some of which may be empty strings.
    std::vector<std::string> pieces;
    ErrorKind kind;
    // Bytes in all the pieces together, the key by which templates are ordered.
    std::size_t fixed = 0;
};

// Splits a sample at its marks. The text mark, " has ", the number and " rows" in a row give three
// pieces: "", " has " and " rows".
std::vector<std::string> Pieces(const std::string& sample) {
    const std::string number = std::to_string(kNumber);
    // Starts with one empty piece, so a mark at the very start leaves an empty first piece, which
    // any message begins with. A mark at the end likewise leaves an empty last one.
    std::vector<std::string> pieces(1);
    for (std::size_t at = 0; at < sample.size();) {
        if (sample.compare(at, kText.size(), kText) == 0) {
            pieces.emplace_back();
            at += kText.size();
        } else if (sample.compare(at, number.size(), number) == 0) {
            pieces.emplace_back();
            at += number.size();
        } else {
            pieces.back() += sample[at++];
        }
    }
    return pieces;
}

// True when the pieces occur in order without overlapping, the first at the very start and the
// last at the very end. What lies between them is taken as arguments, which may be empty.
bool Matches(std::string_view message, const std::vector<std::string>& pieces) {
    // A template without arguments has to be the whole message, not just its beginning.
    if (pieces.size() == 1)
        return message == pieces[0];
    // The size test stops the two ends from sharing characters: the pieces "ab" and "bc" would
    // otherwise accept "abc", which has 3 characters where they need 4.
    if (!message.starts_with(pieces.front()) || !message.ends_with(pieces.back()) ||
        message.size() < pieces.front().size() + pieces.back().size())
        return false;
    std::size_t at = pieces.front().size();
    const std::size_t end = message.size() - pieces.back().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        // The search stops at end, so that an inner piece cannot use up text of the last one.
        // Taking the earliest place for each piece is enough, since it leaves the most room for
        // those that follow.
        const std::size_t found = message.substr(0, end).find(pieces[i], at);
        if (found == std::string_view::npos)
            return false;
        at = found + pieces[i].size();
    }
    return at <= end;
}

// Built on the first call and then shared; C++ makes the initialisation of a local static safe
// among threads. The samples come from the message functions themselves, so rewording a message
// needs no change here, but a new message needs a row of its own to get its own code.
const std::vector<Template>& Templates() {
    static const std::vector<Template> templates = [] {
        using namespace Msg;
        const std::string t(kText);
        const long long n = kNumber;
        const int i = static_cast<int>(kNumber);
        // Samples in one row are overloads or wordings that share a code. Rows may overlap:
        // link_not_followed gives FileCreate a fixed reason where file_create gives it a mark, so
        // its template has more fixed text and is tried first. Without that order a refused link
        // could be reported as a FileError.
        const std::vector<std::pair<ErrorKind, std::vector<std::string>>> table = {
            // Pictures that cannot be read.
            {{"DecodeError", "empty_picture"}, {EmptyPicture()}},
            {{"DecodeError", "unknown_content"}, {UnknownPictureContent()}},
            {{"DecodeError", "unknown_kind"}, {UnknownPictureKind(t)}},
            {{"DecodeError", "bad_picture"},
             {BadBitmap(), BadPicture(t), BadPicture(t, t), BadIcon(), BadMetafile(),
              ScanLineRange()}},
            {{"DecodeError", "unsupported_picture"},
             {UnsupportedPicture(t), UnsupportedPicture(t, t)}},
            {{"DecodeError", "picture_too_large"}, {PictureTooLarge(t, n, n)}},
            {{"DecodeError", "picture_data_too_short"}, {PictureDataTooShort(t, n, n)}},
            {{"DecodeError", "too_many_jpeg_scans"}, {TooManyJpegScans(i)}},
            {{"DecodeError", "stream_too_large"}, {StreamTooLarge(i)}},
            {{"DecodeError", "too_many_picture_colours"}, {TooManyPictureColours(i)}},
            // Pictures that cannot be written so.
            {{"EncodeError", "cannot_save_as"}, {CannotSaveAs(t)}},
            {{"EncodeError", "cannot_encode"}, {CannotEncode(t), CannotEncode(t, t)}},
            {{"EncodeError", "side_too_long"}, {SideTooLongForFormat(t, i)}},
            {{"EncodeError", "too_many_gif_colours"}, {TooManyGifColours()}},
            {{"EncodeError", "not_in_palette"}, {NotInPalette(n)}},
            {{"EncodeError", "partly_transparent_in_palette"}, {PartlyTransparentInPalette(n)}},
            // Files that are not written over, as a safety.
            {{"RefusedError", "cannot_overwrite"}, {CannotOverwrite(t), BatchCannotOverwrite(t)}},
            {{"RefusedError", "cannot_overwrite_frames"},
             {CannotOverwriteFrames(i), BatchCannotOverwriteFrames(i)}},
            {{"RefusedError", "output_of_another_format"}, {OutputIsInputOfAnotherFormat(t)}},
            {{"RefusedError", "missing_rows_not_replaced"}, {MissingRowsNotReplaced(n)}},
            {{"RefusedError", "stream_not_replaced"}, {StreamNotReplaced(t)}},
            {{"RefusedError", "changed_since_read"}, {ChangedSinceRead(t)}},
            {{"RefusedError", "link_not_followed"},
             {FileCreate(t, OthersLinkNotFollowed()), FileCreate(t, LinkAtNameNotWritten())}},
            // The file system.
            {{"FileError", "not_writable"}, {NotWritable(t)}},
            {{"FileError", "backup_not_writable"}, {BackupNotWritable(t, t)}},
            {{"FileError", "file_open"}, {FileOpen(t, t)}},
            {{"FileError", "file_create"}, {FileCreate(t, t)}},
            {{"FileError", "read_failed"}, {StreamRead()}},
            {{"FileError", "write_failed"},
             {StreamWrite(), StreamWriteTo(t, t), StreamWriteCopyKept(t, t, t)}},
            {{"OutOfMemoryError", "out_of_resources"}, {OutOfResources()}},
            // What was asked: colours, tables, options.
            {{"UsageError", "not_integer"}, {NotInteger(t)}},
            {{"UsageError", "component_range"}, {ComponentRange()}},
            {{"UsageError", "bad_fill_colour"},
             {FillColor(Component::Red, t), FillColor(Component::Green, t),
              FillColor(Component::Blue, t)}},
            {{"UsageError", "bad_table_row"},
             {TableRow(i, Component::Red, t), TableRow(i, Component::Green, t),
              TableRow(i, Component::Blue, t)}},
            {{"UsageError", "bad_colour_table"},
             {BadColourTableLine(t, n, t), ColourTableEndsEarly(t, n, t),
              BadAdobeTableSize(t, static_cast<unsigned long long>(n)), BadAdobeTableCount(t, i),
              RiffPaletteNotRead(t), ColourFileTooLarge(t, i)}},
            {{"UsageError", "too_many_palette_colours"}, {TooManyPaletteColours(i)}},
            {{"UsageError", "bad_tolerance"}, {BadTolerance(t)}},
            {{"UsageError", "unknown_metric"}, {UnknownMetric(t)}},
            {{"UsageError", "edges_need_snap"}, {EdgesNeedSnap()}},
            {{"UsageError", "listed_is_exact"}, {ListedIsExact()}},
            {{"UsageError", "indexed_needs_png"}, {IndexedNeedsPng()}},
            {{"UsageError", "nothing_kept"}, {NothingKept()}},
            {{"UsageError", "needs_three_components"}, {NeedsThreeComponents(t, t)}},
            {{"UsageError", "one_target_needed"}, {OneTargetNeeded()}},
            {{"UsageError", "output_takes_one_input"}, {OutputTakesOneInput()}},
            {{"UsageError", "same_output_twice"}, {SameOutputTwice(t)}},
            {{"UsageError", "output_is_another_input"}, {OutputIsAnotherInput(t, t)}},
            {{"UsageError", "backup_overwrites"}, {BackupOverwrites(t, t)}},
            {{"UsageError", "same_stream_twice"}, {SameStreamTwice(t)}},
            {{"UsageError", "unknown_output_format"}, {UnknownOutputFormat(t, t)}},
            {{"UsageError", "unknown_format_name"}, {UnknownFormatName(t, t)}},
            {{"UsageError", "format_disagrees"}, {FormatDisagrees(t, t)}},
        };
        // One entry for each sample, not for each row. Where two have the same amount of fixed
        // text, the stable sort keeps their order in the table, so the earlier row wins.
        std::vector<Template> made;
        for (const auto& [kind, samples] : table)
            for (const std::string& sample : samples) {
                Template entry{Pieces(sample), kind};
                for (const std::string& piece : entry.pieces)
                    entry.fixed += piece.size();
                made.push_back(std::move(entry));
            }
        // The template that explains most of a message is the one that made it.
        std::stable_sort(made.begin(), made.end(),
                         [](const Template& a, const Template& b) { return a.fixed > b.fixed; });
        return made;
    }();
    return templates;
}

// Needs the GIL. The name must be an attribute of rindel._errors, or the lookup raises an error of
// its own instead of the one being reported.
py::object ExceptionClass(const std::string& name) {
    return py::module_::import("rindel._errors").attr(name.c_str());
}

// Makes the exception object itself, so that the class receives both message and code.
// PyErr_SetObject takes its own references, and the local one may go.
void SetError(const std::string& message, const ErrorKind& kind) {
    py::object error = ExceptionClass(kind.exception)(message, kind.code);
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
}

} // namespace

ErrorKind KindOf(std::string_view message, bool asUsage) {
    // The answer for a message that no template matches.
    ErrorKind kind{"Error", "error"};
    for (const Template& entry : Templates())
        if (Matches(message, entry.pieces)) {
            kind = entry.kind;
            break;
        }
    // A full disk is told by the system's own text, whatever the template around it.
    static const std::string noSpace = Msg::SystemText(ENOSPC);
    // Only a FileError is changed: the same words inside, say, a DecodeError leave its kind alone.
    if (kind.exception == "FileError" && message.find(noSpace) != std::string_view::npos)
        kind = {"NoSpaceError", "no_space"};
    // Comes last so that it overrides any class found above, while the code stays: an unmatched
    // usage message becomes a UsageError with the code "error".
    if (asUsage)
        kind.exception = "UsageError";
    return kind;
}

void RegisterErrorTranslator() {
    // Rethrowing is how the handlers learn the exception's type. One that none of them catches
    // leaves the lambda, and pybind11 offers it to the next translator.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const cli::UsageError& e) {
            SetError(e.Message(), KindOf(e.Message(), true));
        } catch (const Error& e) {
            SetError(e.what(), KindOf(e.what()));
        } catch (const std::bad_alloc&) {
            // The kind is written out, the same as in the out_of_resources row, so no template has
            // to be built or searched when memory has run out.
            SetError(Msg::OutOfResources(), {"OutOfMemoryError", "out_of_resources"});
        }
    });
}

} // namespace rindel::python

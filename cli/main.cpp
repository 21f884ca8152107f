// rindel-cli: the fill of the window program for scripts and large batches.
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "files/SafeFile.h"
#include "formats/FormatTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>

namespace {

// Each option's help: the Japanese line, then the English one under it.
std::string Help(std::string_view japanese, std::string_view english) {
    // The joined text is a new string, so callers may pass pieces put together on the spot, as
    // FormatHelp does. The line break keeps the two languages on separate lines of the printed
    // help.
    return std::string(japanese) + "\n" + std::string(english);
}

// The lists of formats the help gives, from the formats' table.
std::string WrittenNames() {
    return rindel::CliNamesOf(rindel::ListedFormats(rindel::Listed::Written), " ");
}
std::string WrittenExtensions() {
    return rindel::ExtensionsOf(rindel::ListedFormats(rindel::Listed::Written), ".", " ");
}
// The separator is left to the caller because the two languages of one help text may list the same
// names differently: InputsHelp asks for spaces in the Japanese line and for a comma and a space
// in the English one.
std::string ReadNames(std::string_view separator) {
    return rindel::NamesOf(rindel::ListedFormats(rindel::Listed::All), separator);
}
std::string NotOverwrittenNames(std::string_view separator) {
    return rindel::NamesOf(rindel::ListedFormats(rindel::Listed::NotOverwritten), separator);
}

// Shared by fill, remap and convert. The names come from the formats' table when the help is
// built, so a format added there as written appears here without an edit.
std::string FormatHelp() {
    return Help("結果をこの形式で書き込みます（" + WrittenNames() +
                    "。--out-dir では拡張子も変わります）",
                "Write the results in this format (" + WrittenNames() +
                    "; with --out-dir the names take its extension)");
}

// --keep, --keep-file and, with tolerance, --tolerance; then --metric.
void AddKeepOptions(CLI::App* command, rindel::cli::KeepOptions& options, bool tolerance) {
    // Each --keep takes exactly one value, and take_all gathers the values of repeated ones.
    // Without allow_extra_args(false), "--keep 255,0,0 a.bmp" would take a.bmp as a second colour
    // and leave INPUT empty.
    command
        ->add_option("--keep", options.keeps,
                     Help("保持する色 R,G,B（繰り返し指定できます）",
                          "A colour to keep, R,G,B (may be repeated)"))
        ->type_name("R,G,B")
        ->take_all()
        ->allow_extra_args(false);
    command
        ->add_option("--keep-file", options.keepFile,
                     Help("保持する色をファイルから読み込みます（指定色ファイル、GIMP などの"
                          "パレット、画像の色）",
                          "Read the colours to keep from a file: a colour file, another "
                          "program's palette, a picture's colours"))
        ->type_name("FILE");
    // remap passes false: it gives every pixel its nearest kept colour, so no distance sets a
    // limit. The option is then not registered at all, and "remap --tolerance 3" is a usage error
    // rather than being ignored.
    if (tolerance)
        command
            ->add_option("--tolerance", options.tolerance,
                         Help("保持する色からこの距離までの色も保持する色とみなします（既定：0。"
                              "小数も指定できます）",
                              "Count the colours within this distance of a kept colour as kept "
                              "(default: 0; decimals allowed)"))
            ->type_name("T");
    command
        ->add_option("--metric", options.metric,
                     Help("色の距離の測り方：channel（成分の差の最大）、rgb（RGB の直線距離）、"
                          "ciede2000（ΔE 2000）（既定：rgb）",
                          "How colour distance is measured: channel (the largest component "
                          "difference), rgb (the straight line in RGB), ciede2000 (Delta E "
                          "2000) (default: rgb)"))
        ->type_name("METRIC");
}

// The caller puts the default into jobs before parsing, and the parser writes to it only when the
// option is given. PositiveNumber turns down 0 and negative counts during the parse, so "-j 0"
// ends as a usage error before any file is opened.
void AddJobsOption(CLI::App* command, int& jobs) {
    command
        ->add_option("-j,--jobs", jobs,
                     Help("同時に処理するファイル数（既定：コア数）",
                          "Files processed at once (default: the number of cores)"))
        ->check(CLI::PositiveNumber)
        ->type_name("N");
}

std::string AllowMissingRowsHelp() {
    return Help("終わりが欠けた BMP も置き換えます（欠けた行は黒になります。指定しなければ、"
                "そのファイルは置き換えずに失敗になります）",
                "Replace a BMP whose end is missing too, its missing rows black (without it "
                "such a file is not replaced and fails)");
}

std::string InputsHelp() {
    return Help("入力の画像ファイル（" + ReadNames(" ") +
                    " を内容で判別。- は標準入力。パイプも読めます）",
                "Input pictures (" + ReadNames(", ") +
                    ", told by their content; - is standard input; pipes are read too)");
}

// Where fill's and remap's results go, how many at once, in how much memory, and the
// inputs.
void AddPaintOptions(CLI::App* command, rindel::cli::PaintOptions& options) {
    // The pointers to the three destination options are kept because the rules between them can be
    // stated only once all of them exist.
    auto* output = command
                       ->add_option("-o,--output", options.output,
                                    Help("結果の書き込み先（入力が一つのとき。形式は拡張子で"
                                         "決まります。- は標準出力で、入力と同じ形式）",
                                         "Write the result here (one input only), in the format "
                                         "its extension names; - is standard output, in the "
                                         "input's format"))
                       ->type_name("OUTPUT");
    auto* outDir = command
                       ->add_option("--out-dir", options.outDir,
                                    Help("各結果を同じファイル名・同じ形式でこのフォルダーに"
                                         "書き込みます",
                                         "Write each result under its own file name, in its own "
                                         "format, into DIR"))
                       ->type_name("DIR");
    // Registered before --format and --backup, since both name it in their own rules.
    auto* inPlace = command->add_flag(
        "--in-place", options.inPlace,
        Help(
            "各入力ファイルを同じ形式の結果で置き換えます（" + NotOverwrittenNames("、") +
                " と複数の画像を含むファイルは置き換えません。変わらないファイルは書き込みません）",
            "Replace each input file with its result, in its own format (not " +
                NotOverwrittenNames(", ") +
                " files, nor files of several frames; a file left as it is is not written)"));
    // Replacing in place keeps each file's own format, so a chosen format would contradict it; the
    // parser refuses the two together.
    command->add_option("--format", options.format, FormatHelp())
        ->type_name("FORMAT")
        ->excludes(inPlace);
    // Given without --in-place, this is refused by the parser: the other destinations replace no
    // input, so there would be nothing to copy first.
    command
        ->add_flag("--backup", options.backup,
                   Help("置き換える前にファイルの写し *_backup.bmp（PNG などは *_backup.png "
                        "など）を書き込みます（--in-place と共に）",
                        "Write a copy *_backup.bmp (*_backup.png and so on for the other formats) "
                        "before replacing (with --in-place)"))
        ->needs(inPlace);
    command->add_flag("--allow-missing-rows", options.allowMissingRows, AllowMissingRowsHelp());
    // With the next line this covers all three pairs of -o, --out-dir and --in-place, so at most
    // one destination gets through the parser. Giving none of them is not refused here. A new
    // destination needs a rule against each of these.
    output->excludes(outDir)->excludes(inPlace);
    outDir->excludes(inPlace);
    AddJobsOption(command, options.jobs);
    // No default is set in this program text before parsing, unlike jobs: when the option is
    // absent, memoryMiB keeps the value its struct starts with.
    command
        ->add_option("--memory", options.memoryMiB,
                     Help("同時に処理する画像が使うメモリーの上限 MiB（既定：物理メモリーの半分）",
                          "Memory the pictures processed at once may take, in MiB (default: half "
                          "the physical memory)"))
        ->check(CLI::PositiveNumber)
        ->type_name("MiB");
    // A name without dashes makes this positional: whatever is left after the options is an input,
    // and at least one is required. A lone "-" counts as a value, not as an option, which is how
    // standard input gets through.
    command->add_option("INPUT", options.inputs, InputsHelp())->required();
}

// Declares every command with its options bound to local variables, parses once, then runs the
// chosen command. The parser keeps references to those variables, so they must stay in this scope,
// and hold their defaults, until the parse is done. What a command throws passes through to main.
int Main(int argc, char** argv) {
    using namespace rindel::cli;

    // The name is given outright; left out, the parser would show the path the program was started
    // by in its usage line.
    CLI::App app{
        Help("指定色以外を任意色で塗りつぶすツール（コマンドライン版）",
             "Paints every colour of a picture except the kept ones with one fill colour."),
        "rindel-cli"};
    app.set_version_flag("--version", std::string("rindel-cli ") + kVersion,
                         Help("バージョンを表示して終了します", "Print the version and exit"));
    // Must come before the add_subcommand calls: a subcommand copies its parent's help flag when
    // it is created, so one added earlier would show the library's own English text.
    app.set_help_flag("-h,--help",
                      Help("このヘルプを表示して終了します", "Print this help and exit"));
    // Exactly one command must be given. The choice at the end relies on this: once the other four
    // are ruled out, it is info.
    app.require_subcommand(1);
    // The cores this process may use, as the core counts them.
    const int cores = static_cast<int>(rindel::CoreCount());

    // One struct holds all of fill's settings, and the shared helpers below each see the part of
    // it they fill in.
    FillOptions fill;
    fill.jobs = cores;
    CLI::App* fillCommand = app.add_subcommand(
        "fill", Help("保持する色以外のすべての画素を塗りつぶし色で塗ります",
                     "Paint every pixel whose colour is not kept with the fill colour"));
    fillCommand
        ->add_option("--fill", fill.fill,
                     Help("塗りつぶし色 R,G,B（各成分は 0～255）",
                          "Fill colour R,G,B (each component 0 to 255)"))
        ->required()
        ->type_name("R,G,B");
    AddKeepOptions(fillCommand, fill, true);
    fillCommand->add_flag("--snap", fill.snap,
                          Help("保持する色に近い画素を、いちばん近い保持する色にします",
                               "Give the pixels near a kept colour their nearest kept colour"));
    fillCommand->add_flag(
        "--edges", fill.edges,
        Help("--snap で、周りの 8 画素にある保持する色を優先します（境目のにじみが中間の色に"
             "なりません）",
             "With --snap, prefer the kept colours among a pixel's 8 neighbours (a blended "
             "edge takes one side's colour, not one between)"));
    fillCommand->add_flag("--listed", fill.listed,
                          Help("逆に、保持する色の画素だけを塗ります",
                               "Paint only the pixels whose colour is kept instead"));
    fillCommand->add_flag(
        "--all", fill.all,
        Help(
            "保持する色がなくても実行します（すべての画素を塗ります。--listed では何も塗りません）",
            "Run even with no colour kept: paint every pixel (with --listed, none)"));
    fillCommand->add_flag(
        "--indexed", fill.indexed,
        Help("結果をパレットの PNG で書き込みます（パレットは保持する色を表の順に、次に塗りつぶし"
             "色）",
             "Write the result as a palette PNG: the kept colours in table order, then the fill "
             "colour"));
    AddPaintOptions(fillCommand, fill);

    // remap has no settings beyond the shared ones, so it needs no struct of its own; --edges and
    // --indexed are bound here because their help differs from fill's.
    PaintOptions remap;
    remap.jobs = cores;
    CLI::App* remapCommand =
        app.add_subcommand("remap", Help("すべての画素を、いちばん近い保持する色にします",
                                         "Give every pixel its nearest kept colour"));
    AddKeepOptions(remapCommand, remap, false);
    remapCommand->add_flag(
        "--edges", remap.edges,
        Help("周りの 8 画素にある保持する色を優先します（境目のにじみが中間の色になりません）",
             "Prefer the kept colours among a pixel's 8 neighbours (a blended edge takes one "
             "side's colour, not one between)"));
    remapCommand->add_flag("--indexed", remap.indexed,
                           Help("結果をパレットの PNG で書き込みます（パレットは保持する色を表の"
                                "順に）",
                                "Write the result as a palette PNG of the kept colours in table "
                                "order"));
    AddPaintOptions(remapCommand, remap);

    // check writes no picture, so it takes the colours, the job count and the inputs but none of
    // the destination options.
    CheckOptions check;
    check.jobs = cores;
    CLI::App* checkCommand = app.add_subcommand(
        "check",
        Help("保持する色に近くない画素のある画像ごとに、パス・その画素数・その色数を表示し、"
             "続けて多い順にその色と画素数を 10 色まで表示します（タブ区切り。ファイルには何も"
             "書き込みません）",
             "For each picture with pixels near no kept colour, print path, those pixels and "
             "their distinct colours, then the most frequent of those colours with their pixels, "
             "up to 10 (separated by tabs; no file is written)"));
    AddKeepOptions(checkCommand, check, true);
    AddJobsOption(checkCommand, check.jobs);
    checkCommand->add_option("INPUT", check.inputs, InputsHelp())->required();

    std::string convertInput, convertOutput, convertFormat;
    bool convertAllowMissingRows = false;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", Help("画像を読み込み、出力の拡張子の形式で書き込みます（BMP は 24 ビット、"
                        "透明があれば 32 ビット）",
                        "Read a picture and write it in the format the output's extension names "
                        "(BMP: 24-bit, 32-bit with alpha)"));
    // Positional arguments are filled in the order they are added, so INPUT has to be declared
    // before OUTPUT.
    convertCommand
        ->add_option(
            "INPUT", convertInput,
            Help("入力の画像ファイル（- は標準入力）", "Input picture (- is standard input)"))
        ->required();
    convertCommand
        ->add_option("OUTPUT", convertOutput,
                     Help("出力の画像ファイル（" + WrittenExtensions() +
                              "。- は標準出力で、入力と同じ形式）",
                          "Output picture (" + WrittenExtensions() +
                              "; - is standard output, in the input's format)"))
        ->required();
    convertCommand->add_option("--format", convertFormat, FormatHelp())->type_name("FORMAT");
    convertCommand->add_flag("--allow-missing-rows", convertAllowMissingRows,
                             AllowMissingRowsHelp());

    std::vector<std::string> infoInputs;
    CLI::App* infoCommand = app.add_subcommand(
        "info",
        Help("ファイルごとに、パス・幅・高さ・ビット数・ヘッダーサイズ・圧縮・行の順・形式・透明の"
             "有無・画像の数を表示します（BMP だけの欄は、ほかの形式では -）",
             "Print path, width, height, bits per pixel, header size, compression, row order, "
             "format, alpha, frames (the BMP-only columns are - for the other formats)"));
    infoCommand
        ->add_option(
            "INPUT", infoInputs,
            Help("入力の画像ファイル（- は標準入力）", "Input pictures (- is standard input)"))
        ->required();

    // Help and version requests arrive as exceptions too, and their types derive from ParseError.
    // They must be caught first, or "--help" would be reported as a mistake with the usage exit
    // code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints the help, of the subcommand if one was named, and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Reported through PrintProblem rather than app.exit, so that every parse error has the
        // program's own message form and the single code kExitUsage instead of the library's
        // various codes.
        PrintProblem("rindel-cli", rindel::Msg::SeeHelp(e.what()));
        return kExitUsage;
    }

    // A subcommand tests true once the parser has met it on the command line.
    if (*fillCommand)
        return RunFill(fill);
    if (*remapCommand)
        return RunRemap(remap);
    if (*checkCommand)
        return RunCheck(check);
    if (*convertCommand)
        return RunConvert(convertInput, convertOutput, convertFormat, convertAllowMissingRows);
    return RunInfo(infoInputs);
}

} // namespace

// Sets up the process-wide handling of signals and the file size limit, then hands over to Main
// and turns whatever escapes it into a message and an exit code.
int main(int argc, char** argv) {
    // This and the next call come before any command can start writing, so they already hold for
    // its first file.
    rindel::RemoveTemporaryFilesOnSignals();
    rindel::FailWritesPastSizeLimit();
    // What the commands do not report themselves still ends in a message, not an abort.
    try {
        // Main's own handlers surround only the parse. An exception from declaring the options,
        // such as two options of one name, or from a running command ends up here.
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it is caught first to get a message of its own
        // in place of the library's bare what(). A pixel image that cannot be allocated throws it.
        rindel::cli::PrintProblem("rindel-cli", rindel::Msg::OutOfResources());
    } catch (const std::exception& e) {
        rindel::cli::PrintProblem("rindel-cli", e.what());
    }
    // Reached only after one of the handlers above; a normal run has already returned Main's code.
    return rindel::cli::kExitFailed;
}

// rindel-cli: the fill of the window program for scripts and large batches.
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "core/Messages.h"
#include "core/SafeFile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <thread>

namespace {

// Each option's help: the Japanese line, then the English one under it.
std::string Help(const char* japanese, const char* english) {
    return std::string(japanese) + "\n" + english;
}

int Main(int argc, char** argv) {
    using namespace rindel::cli;

    CLI::App app{
        Help("指定色以外を任意色で塗りつぶすツール（コマンドライン版）",
             "Paints every colour of a picture except the kept ones with one fill colour."),
        "rindel-cli"};
    app.set_version_flag("--version", std::string("rindel-cli ") + kVersion,
                         Help("バージョンを表示して終了します", "Print the version and exit"));
    app.set_help_flag("-h,--help",
                      Help("このヘルプを表示して終了します", "Print this help and exit"));
    app.require_subcommand(1);

    FillOptions fill;
    fill.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    CLI::App* fillCommand = app.add_subcommand(
        "fill", Help("保持する色以外のすべての画素を塗りつぶし色で塗ります",
                     "Paint every pixel whose colour is not kept with the fill colour"));
    fillCommand
        ->add_option("--fill", fill.fill,
                     Help("塗りつぶし色 R,G,B（各成分は 0～255）",
                          "Fill colour R,G,B (each component 0 to 255)"))
        ->required()
        ->type_name("R,G,B");
    fillCommand
        ->add_option("--keep", fill.keeps,
                     Help("保持する色 R,G,B（繰り返し指定できます）",
                          "A colour to keep, R,G,B (may be repeated)"))
        ->type_name("R,G,B")
        ->take_all()
        ->allow_extra_args(false);
    fillCommand
        ->add_option("--keep-file", fill.keepFile,
                     Help("保持する色を指定色ファイルから読み込みます",
                          "Read the colours to keep from a colour file"))
        ->type_name("FILE");
    fillCommand->add_flag("--listed", fill.listed,
                          Help("逆に、保持する色の画素だけを塗ります",
                               "Paint only the pixels whose colour is kept instead"));
    fillCommand->add_flag(
        "--all", fill.all,
        Help(
            "保持する色がなくても実行します（すべての画素を塗ります。--listed では何も塗りません）",
            "Run even with no colour kept: paint every pixel (with --listed, none)"));
    auto* output = fillCommand
                       ->add_option("-o,--output", fill.output,
                                    Help("結果の書き込み先（入力が一つのとき。形式は拡張子で"
                                         "決まります。- は標準出力で、入力と同じ形式）",
                                         "Write the result here (one input only), in the format "
                                         "its extension names; - is standard output, in the "
                                         "input's format"))
                       ->type_name("OUTPUT");
    auto* outDir = fillCommand
                       ->add_option("--out-dir", fill.outDir,
                                    Help("各結果を同じファイル名・同じ形式でこのフォルダーに"
                                         "書き込みます",
                                         "Write each result under its own file name, in its own "
                                         "format, into DIR"))
                       ->type_name("DIR");
    auto* inPlace = fillCommand->add_flag(
        "--in-place", fill.inPlace,
        Help("各入力ファイルを同じ形式の結果で置き換えます（JPEG と複数の画像を含むファイルは"
             "置き換えません）",
             "Replace each input file with its result, in its own format (not JPEG files, nor "
             "files of several frames)"));
    const auto formatHelp = [] {
        return Help("結果をこの形式で書き込みます（bmp png gif webp tiff。--out-dir では拡張子も"
                    "変わります）",
                    "Write the results in this format (bmp png gif webp tiff; with --out-dir the "
                    "names take its extension)");
    };
    auto* format =
        fillCommand->add_option("--format", fill.format, formatHelp())->type_name("FORMAT");
    format->excludes(inPlace);
    fillCommand
        ->add_flag("--backup", fill.backup,
                   Help("置き換える前にファイルの写し *_backup.bmp（PNG などは *_backup.png "
                        "など）を書き込みます（--in-place と共に）",
                        "Write a copy *_backup.bmp (*_backup.png and so on for the other formats) "
                        "before replacing (with --in-place)"))
        ->needs(inPlace);
    output->excludes(outDir)->excludes(inPlace);
    outDir->excludes(inPlace);
    fillCommand
        ->add_option("-j,--jobs", fill.jobs,
                     Help("同時に処理するファイル数（既定：コア数）",
                          "Files processed at once (default: the number of cores)"))
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    fillCommand
        ->add_option("--memory", fill.memoryMiB,
                     Help("同時に処理する画像が使うメモリーの上限 MiB（既定：物理メモリーの半分）",
                          "Memory the pictures processed at once may take, in MiB (default: half "
                          "the physical memory)"))
        ->check(CLI::PositiveNumber)
        ->type_name("MiB");
    fillCommand
        ->add_option("INPUT", fill.inputs,
                     Help("入力の画像ファイル（BMP PNG JPEG GIF WebP TIFF を内容で判別。- は"
                          "標準入力。パイプも読めます）",
                          "Input pictures (BMP, PNG, JPEG, GIF, WebP, TIFF, told by their content; "
                          "- is standard input; pipes are read too)"))
        ->required();

    std::string convertInput, convertOutput, convertFormat;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", Help("画像を読み込み、出力の拡張子の形式で書き込みます（BMP は 24 ビット、"
                        "透明があれば 32 ビット）",
                        "Read a picture and write it in the format the output's extension names "
                        "(BMP: 24-bit, 32-bit with alpha)"));
    convertCommand
        ->add_option(
            "INPUT", convertInput,
            Help("入力の画像ファイル（- は標準入力）", "Input picture (- is standard input)"))
        ->required();
    convertCommand
        ->add_option("OUTPUT", convertOutput,
                     Help("出力の画像ファイル（.bmp .png .gif .webp .tif .tiff。- は標準出力で、"
                          "入力と同じ形式）",
                          "Output picture (.bmp .png .gif .webp .tif .tiff; - is standard output, "
                          "in the input's format)"))
        ->required();
    convertCommand->add_option("--format", convertFormat, formatHelp())->type_name("FORMAT");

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

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        PrintProblem("rindel-cli", rindel::Msg::SeeHelp(e.what()));
        return kExitUsage;
    }

    if (*fillCommand)
        return RunFill(fill);
    if (*convertCommand)
        return RunConvert(convertInput, convertOutput, convertFormat);
    return RunInfo(infoInputs);
}

} // namespace

int main(int argc, char** argv) {
    rindel::RemoveTemporaryFilesOnSignals();
    // What the commands do not report themselves still ends in a message, not an abort.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        rindel::cli::PrintProblem("rindel-cli", rindel::Msg::OutOfResources());
    } catch (const std::exception& e) {
        rindel::cli::PrintProblem("rindel-cli", e.what());
    }
    return rindel::cli::kExitFailed;
}

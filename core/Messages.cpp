/*
 * Builds the user-visible texts by joining fixed Japanese sentences, written as UTF-8 literals,
 * with the names, counts and reasons the caller passes. Each public function returns a new
 * std::string, so the views it is given need to live only until it returns, and no state is kept
 * between calls. Small helpers quote, shorten or list the variable parts, and longer messages are
 * built from shorter ones so that a shared wording changes in one place. A system error travels as
 * text: SystemText turns the errno value into a description without its final stop, and that
 * description is then handed to the file messages. ErrorBoxText and SeeHelp work at the other end,
 * taking a finished message and adding to it.
 */
#include "core/Messages.h"

#include <cstring>

namespace rindel::Msg {

namespace {

// The view returned points at a string literal, so it stays valid for the whole run. The letters
// are full-width and take three bytes each in UTF-8.
std::string_view ComponentLetter(Component component) {
    switch (component) {
    case Component::Red:
        return "Ｒ";
    case Component::Green:
        return "Ｇ";
    case Component::Blue:
        // Blue leaves the switch and shares the return below, which gives every path a value. With
        // no default label, a compiler can still warn when a new Component has no case here.
        break;
    }
    return "Ｂ";
}

// Nothing is escaped: a quotation mark inside the text stays as it is, so the result is meant for
// reading and not for parsing back.
std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// A cell of any length fits a message: its first characters, then an ellipsis.
constexpr std::size_t kQuotedCharacters = 64;

// Counts characters, not bytes, and cuts only where a character starts, so the result stays valid
// UTF-8 when the input is. 64 characters of three bytes each (192 bytes) come back whole; with a
// 65th, the loop stops at byte 192 and returns the first 192 bytes and the ellipsis.
std::string CellForMessage(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Counting them would shorten
        // Japanese text to about a third of the limit and could cut inside a character.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue; // inside a UTF-8 character
        // The count rises at a character's first byte, so when it reaches 65 the index is exactly
        // the end of the 64th character.
        if (++characters > kQuotedCharacters)
            return std::string(text.substr(0, at)) + "…";
    }
    return std::string(text);
}

// The tail carries its own leading space and follows the system text directly. FileOpen with
// "a.bmp" and "No such file" gives: ファイル "a.bmp". No such file は開けません. A system text with its own
// final stop would break the sentence in the middle, which is why SystemText removes it.
std::string FileTemplate(std::string_view path, std::string_view systemText,
                         std::string_view tail) {
    std::string out = "ファイル ";
    out += Quoted(path);
    out += ". ";
    out += systemText;
    out += tail;
    return out;
}

// A file name as a box shows it: a control character, which would break the box's lines
// or forge one, is shown as "?".
std::string ShownName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

// "name：reason" a line, the first kBoxNames, then how many more.
std::string NamedList(std::span<const NamedReason> files) {
    std::string out;
    // Both bounds are needed: the span may hold fewer entries than kBoxNames or more.
    for (std::size_t i = 0; i < files.size() && i < kBoxNames; ++i) {
        // The line break goes before each entry but the first, so the list ends without one and
        // the caller decides what follows.
        if (i > 0)
            out += "\n";
        out += ShownName(files[i].Name) + "：" + ShownName(files[i].Reason);
    }
    // The test also keeps the unsigned subtraction below from wrapping round when there are fewer
    // files than kBoxNames.
    if (files.size() > kBoxNames)
        out += "\nほか " + std::to_string(files.size() - kBoxNames) + " 個";
    return out;
}

// Our sentence, then the library's own text quoted, as the colour messages quote theirs.
std::string WithLibraryText(std::string out, std::string_view libraryText) {
    if (!libraryText.empty()) {
        out += "。エラーメッセージ";
        out += Quoted(libraryText);
    }
    return out;
}

// "problem: first と second", two names of one file.
std::string TwoPaths(std::string_view problem, std::string_view first, std::string_view second) {
    std::string out(problem);
    out += first;
    out += " と ";
    out += second;
    return out;
}

} // namespace

std::string ScanLineRange() {
    return "スキャンライン のインデックスが範囲を越えました";
}

// The dot is supplied here, so the extension is expected without one: "tga" is shown as ".tga".
std::string UnknownPictureKind(std::string_view extension) {
    std::string out = "拡張子 .";
    out += extension;
    out += " の画像形式は処理できません";
    return out;
}
std::string UnknownPictureContent() {
    return "この画像形式は処理できません";
}
// The view is copied into a std::string first because operator+ needs a std::string on one side
// here; the same holds wherever a message begins with a view.
std::string CannotSaveAs(std::string_view format) {
    return std::string(format) + " 形式では保存できません。PNG 形式をお使いください";
}
std::string CannotOverwrite(std::string_view format) {
    return std::string(format) + " 画像は上書き保存できません。PNG 形式で別名保存してください";
}
std::string FirstFrameOnly(int frames) {
    return "この画像は " + std::to_string(frames) +
           " 枚の画像を含んでいます。最初の 1 枚だけを読み込みました";
}
std::string CannotOverwriteFrames(int frames) {
    return "この画像は " + std::to_string(frames) +
           " 枚の画像を含んでいるため、上書き保存できません。別名保存してください";
}
std::string BatchCannotOverwrite(std::string_view format) {
    return std::string(format) + " 画像は上書きできません";
}
std::string BatchCannotOverwriteFrames(int frames) {
    return std::to_string(frames) + " 枚の画像を含んでいるため、上書きできません";
}
std::string CannotOverwriteIconOrMetafile() {
    return "アイコンとメタファイルは上書きできません";
}
std::string NotWritable(std::string_view systemText) {
    return "書き込みできません（" + std::string(systemText) + "）";
}
std::string BackupNotWritable(std::string_view backupName, std::string_view systemText) {
    return "バックアップ " + Quoted(backupName) + " を書き込めません（" + std::string(systemText) +
           "）";
}

std::string FileOpen(std::string_view path, std::string_view systemText) {
    return FileTemplate(path, systemText, " は開けません");
}

std::string FileCreate(std::string_view path, std::string_view systemText) {
    return FileTemplate(path, systemText, " を作成できません");
}
std::string OthersLinkNotFollowed() {
    return "ほかのユーザーも書き込めるフォルダーにある、ほかのユーザーのシンボリックリンクはたどり"
           "ません";
}
std::string LinkAtNameNotWritten() {
    return "この名前はシンボリックリンクです（リンク先には書き込みません）";
}
std::string ChangedSinceRead(std::string_view path) {
    return "ファイル " + Quoted(path) +
           " は読み込んだ後にほかのプログラムによって変更されたか、置き換えられました。何も書き込ん"
           "でいません";
}

std::string BadBitmap() {
    return "ビットマップイメージが不正です";
}
std::string StreamRead() {
    return "ストリームからの読み込みエラー";
}
std::string StreamWrite() {
    return "ストリームへの書き込みエラー";
}
// Extends StreamWrite with a bracketed reason, and StreamWriteCopyKept extends this text in turn,
// so a change of wording here shows in both.
std::string StreamWriteTo(std::string_view path, std::string_view systemText) {
    return StreamWrite() + "（" + Quoted(path) + " に書き込めません：" + std::string(systemText) +
           "）";
}
std::string StreamWriteCopyKept(std::string_view path, std::string_view systemText,
                                std::string_view copyPath) {
    return StreamWriteTo(path, systemText) + "。完全な写しは " + Quoted(copyPath) +
           " に残してあります";
}
std::string BadIcon() {
    return "アイコンイメージが不正です";
}
std::string BadMetafile() {
    return "メタファイルが不正です";
}

std::string BadPicture(std::string_view format, std::string_view libraryText) {
    return WithLibraryText(std::string(format) + " 画像が不正です", libraryText);
}
std::string UnsupportedPicture(std::string_view format, std::string_view libraryText) {
    return WithLibraryText("この " + std::string(format) + " 画像の形式には対応していません",
                           libraryText);
}
// The sides are long long, so that sizes beyond the range of int can still be reported as they
// were claimed.
std::string PictureTooLarge(std::string_view format, long long width, long long height) {
    return std::string(format) + " 画像が大きすぎます（" + std::to_string(width) + " x " +
           std::to_string(height) + "）";
}
// BadPicture is called without a library text, so it yields the bare sentence and the bracketed
// size can follow it directly.
std::string PictureDataTooShort(std::string_view format, long long width, long long height) {
    return BadPicture(format) + "（" + std::to_string(width) + " x " + std::to_string(height) +
           " の画像にはデータが足りません）";
}
std::string TooManyJpegScans(int scans) {
    return "JPEG 画像のスキャンが多すぎます（" + std::to_string(scans) + " 回）";
}
std::string CannotEncode(std::string_view format, std::string_view libraryText) {
    return WithLibraryText(std::string(format) + " 画像を書き込めません", libraryText);
}
std::string SideTooLongForFormat(std::string_view format, int maxSide) {
    return std::string(format) + " に保存できる画像の幅と高さは " + std::to_string(maxSide) +
           " までです";
}
std::string TooManyGifColours() {
    return "GIF に保存できるのは 256 色（透明を含む）までです";
}

// Uses single quotes, so that this message stays readable when it is itself put between the double
// quotes of FillColor or TableRow. Empty input shows as ''. The cell is shortened first, because a
// user can type or paste text of any length.
std::string NotInteger(std::string_view text) {
    std::string out = "'";
    out += CellForMessage(text);
    out += "' は整数ではありません";
    return out;
}

std::string ComponentRange() {
    return "ＲＧＢ値は０～２５５の範囲で設定してください。";
}

// errorText is a finished message about the value, placed whole between quotes. The text therefore
// ends in a quotation mark, after which ErrorBoxText adds no full stop.
std::string FillColor(Component component, std::string_view errorText) {
    std::string out = "任意の色の";
    out += ComponentLetter(component);
    out += "値が異常です。エラーメッセージ";
    out += Quoted(errorText);
    return out;
}

// The row is printed as given, with nothing added, so the caller passes the number the user should
// see. Row 3 with Green gives "指定色の3行目のＧ値が異常です。" and then the quoted error.
std::string TableRow(int row, Component component, std::string_view errorText) {
    std::string out = "指定色の";
    out += std::to_string(row);
    out += "行目の";
    out += ComponentLetter(component);
    out += "値が異常です。エラーメッセージ";
    out += Quoted(errorText);
    return out;
}

std::string CannotDeleteRow() {
    return "これ以上削除はできません！";
}

std::string BadColourTableLine(std::string_view path, long long line, std::string_view format) {
    return "ファイル " + Quoted(path) + " の " + std::to_string(line) + " 行目は " +
           std::string(format) + " 形式として正しくありません";
}
std::string ColourTableEndsEarly(std::string_view path, long long lines, std::string_view format) {
    return "ファイル " + Quoted(path) + " は " + std::string(format) +
           " 形式としては行が足りません（全 " + std::to_string(lines) + " 行）";
}
// The two sizes are part of the sentence, not arguments, so they must be kept in step with the
// check that leads here. 768 is 256 colours of three bytes.
std::string BadAdobeTableSize(std::string_view path, unsigned long long size) {
    return "ファイル " + Quoted(path) +
           " は Adobe Color Table 形式の大きさ（768 または 772 バイト）ではありません（" +
           std::to_string(size) + " バイト）";
}
std::string BadAdobeTableCount(std::string_view path, int count) {
    return "ファイル " + Quoted(path) + " の色数 " + std::to_string(count) +
           " は Adobe Color Table 形式の上限 256 を越えています";
}
std::string RiffPaletteNotRead(std::string_view path) {
    return "ファイル " + Quoted(path) +
           " は RIFF 形式のパレットで、読み込めません。GIMP Palette 形式か JASC-PAL "
           "形式で保存し直してください";
}

std::string NoPictureShown() {
    return "画像が表示されていません。画像を読み込んでください。";
}
std::string LoadAPicture() {
    return "画像を読み込んでください。";
}
std::string NoSaveAsInBatchMode() {
    return "連続実行モードの場合、別名保存はできません。";
}
std::string NothingToSave() {
    return "保存する画像がありません。";
}
std::string CannotEnlarge() {
    return "８倍以上拡大はできません。";
}
// The limit stands in the text itself, as it does in ViewZoomAtLeast, CannotEnlarge and
// TooManyGifColours. Changing a limit elsewhere does not change these sentences.
std::string ViewZoomAtMost() {
    return "これ以上は拡大できません（最大 32 倍）";
}
std::string ViewZoomAtLeast() {
    return "これ以上は縮小できません（最小 1/16 倍）";
}
std::string CannotReduce() {
    return "元画像以下に縮小はできません。";
}
std::string OutOfResources() {
    return "システム リソースが足りません";
}
std::string ConfirmClose() {
    return "終了しますか?";
}
std::string ConfirmApply() {
    return "この値を適用しますか？";
}
std::string ConfirmCloseWindow() {
    return "この画面を閉じますか？";
}
std::string AskApplyOnClose() {
    return "選んだ色をメイン画面の表へ適用しますか？";
}
// to_string writes each component as a decimal number; a component stored as a byte and appended
// directly would come out as a character.
std::string MarkedBy(Rgb kept) {
    return "残す色 " + std::to_string(kept.Red) + ", " + std::to_string(kept.Green) + ", " +
           std::to_string(kept.Blue) + " で印";
}
std::string HowToAddAColour() {
    return "残す色を表に入れてください：左の表の R、G、B に 0～255 の数を打つか、"
           "「指定色選択」で画像の色をクリックします";
}
std::string NormalMode() {
    return "通常モード";
}
std::string BatchMode() {
    return "連続実行モード";
}

// BatchStopping and BatchStopped put their note after this text, so the count keeps its place and
// form while a batch is being stopped.
std::string BatchProgress(int done, int total) {
    return "状況：" + std::to_string(done) + "/" + std::to_string(total);
}

std::string BatchStopping(int done, int total) {
    return BatchProgress(done, total) + "（中止しています…）";
}

std::string BatchStopped(int done, int total) {
    return BatchProgress(done, total) + "（中止しました）";
}

// The first number is the full count of refused files, even when the list below it is cut short:
// with 12 refused and 5 to do, the text says 12, lists ten names, adds "ほか 2 個" and offers the
// remaining 5. It makes sense with at least one refused file and at least one to do; when nothing
// is left to do, BatchNothingToDo is the matching text. The sentence about いいえ is a promise the
// caller has to keep by writing nothing on that answer.
std::string BatchSkipQuestion(std::span<const NamedReason> refused, std::size_t toDo) {
    return "次の " + std::to_string(refused.size()) +
           " 個のファイルは上書きできないため、連続実行から外します。\n\n" + NamedList(refused) +
           "\n\n残りの " + std::to_string(toDo) +
           " 個のファイルだけを連続実行しますか？\n（「いいえ」では何も書き込みません）";
}
std::string BatchNothingToDo(std::span<const NamedReason> refused) {
    return "どのファイルも上書きできないため、連続実行できません。\n\n" + NamedList(refused);
}
// The counts leave out the failed file itself: a batch of nine that fails at the fourth has done 3
// and untouched 5. Name and reason are passed through ShownName, so the line break after the
// reason is the only one in the text.
std::string BatchFailedAt(const NamedReason& failed, std::size_t done, std::size_t untouched) {
    const std::string name = ShownName(failed.Name);
    std::string out = "連続実行を " + name + " で止めました：" + ShownName(failed.Reason) + "\n";
    // A count of zero drops its whole sentence, here and for the untouched files, so a batch that
    // fails at its first file does not claim that 0 files before it were done.
    if (done > 0)
        out += "前の " + std::to_string(done) + " 個は済んでいます。";
    if (untouched > 0)
        out += "後の " + std::to_string(untouched) + " 個には手を付けていません。";
    out += "原因を取り除いてから、残りのファイルを読み込み直して連続実行してください";
    return out;
}
std::string BatchFileWaiting() {
    return "待ち";
}
std::string BatchFileDone() {
    return "完了";
}
std::string BatchFileUnchanged() {
    return "変更なし";
}
std::string BatchFileSkipped(std::string_view reason) {
    return "対象外：" + std::string(reason);
}
std::string BatchFileFailed(std::string_view reason) {
    return "失敗：" + std::string(reason);
}
std::string BatchFileUntouched() {
    return "未処理";
}

std::string MainTitle() {
    return "Rindel";
}
// Takes the program's name from MainTitle, as MainTitleOfFiles does, so the three titles cannot
// drift apart.
std::string MainTitleOfFile(std::string_view fileName) {
    return std::string(fileName) + " - " + MainTitle();
}
std::string MainTitleOfFiles(std::size_t count) {
    return std::to_string(count) + " 個のファイル - " + MainTitle();
}

std::string SavedNotice(std::string_view fileName) {
    return std::string(fileName) + " を保存しました";
}
std::string UnchangedNotice(std::string_view fileName) {
    return std::string(fileName) + " は変更がないため保存しませんでした";
}
std::string MissingRowsNotice(std::int64_t rows) {
    return "画像の終わりが欠けています（" + std::to_string(rows) + " 行を読み込めませんでした）";
}
// Expects at least one file: zero would fall through to the counted sentence and name a first file
// that does not exist.
std::string BatchMissingRowsNotice(std::string_view firstFileName, std::size_t files) {
    // A single file is simply named; the count and "最初は" would add nothing.
    if (files == 1)
        return "画像の終わりが欠けたファイルがありました：" + std::string(firstFileName);
    return "画像の終わりが欠けたファイルが " + std::to_string(files) + " 個ありました（最初は " +
           std::string(firstFileName) + "）";
}
std::string BatchUnchangedNotice(std::string_view firstFileName, std::size_t files) {
    // One file gets the same sentence as a single overwrite that changed nothing.
    if (files == 1)
        return UnchangedNotice(firstFileName);
    return "変更がなかった " + std::to_string(files) +
           " 個のファイルは保存しませんでした（最初は " + std::string(firstFileName) + "）";
}
std::string MissingRowsFilled(std::int64_t rows) {
    return "画像の終わりが欠けています（" + std::to_string(rows) +
           " 行を読み込めませんでした。欠けた行は黒になります）";
}
// Names the option that lifts the refusal, so the spelling here must match the one the command
// line accepts.
std::string MissingRowsNotReplaced(std::int64_t rows) {
    return "画像の終わりが欠けているため、置き換えません（" + std::to_string(rows) +
           " 行を読み込めませんでした。欠けた行を黒にして置き換えるには --allow-missing-rows "
           "を指定してください）";
}
std::string UnchangedNotWritten() {
    return "変更がないため書き込みませんでした";
}
std::string GuideNotFound(std::string_view path) {
    return "使い方ガイドが見つかりません。\n" + std::string(path);
}

// The list of formats comes from the caller, while the options are written out here and must
// follow the ones the program accepts. The blanks inside the literals align the option column. The
// text ends in a line break, as do WindowProgramVersion and UnknownStartOption, so it can be
// printed as it is.
std::string WindowProgramHelp(std::string_view formats) {
    return "使い方：Rindel [ファイル...]\n"
           "指定色以外を任意色で塗りつぶすツールです。\n"
           "画像ファイルを指定すると、読込と同じように開きます（1 個なら通常モード、"
           "2 個以上なら連続実行モード）。\n"
           "読める形式：" +
           std::string(formats) +
           "\n"
           "\n"
           "  -h, --help   この説明を表示して終了します\n"
           "  --version    バージョンを表示して終了します\n"
           "  --           これより後はすべてファイル名として扱います\n"
           "\n"
           "多くの画像をまとめて処理するには rindel-cli を使ってください（rindel-cli --help）。\n";
}
std::string WindowProgramVersion(std::string_view version) {
    return "Rindel バージョン " + std::string(version) + "\n";
}
std::string UnknownStartOption(std::string_view option) {
    return "不明なオプションです：" + std::string(option) + "（Rindel --help を参照）\n";
}

std::string ColourFileTooLarge(std::string_view path, int limitMiB) {
    return "ファイル " + Quoted(path) + " は大きすぎます（上限 " + std::to_string(limitMiB) +
           " MB）";
}
std::string EmptyPicture() {
    return "画像がありません（空のファイルです）";
}
// The text is shown exactly as given, neither quoted nor shortened, after the name of the option
// it belongs to.
std::string NeedsThreeComponents(std::string_view option, std::string_view text) {
    std::string out(option);
    out += " には R,G,B の三つの成分を指定してください: ";
    out += text;
    return out;
}
std::string OneTargetNeeded() {
    return "-o、--out-dir、--in-place のいずれか一つを指定してください";
}
std::string OutputTakesOneInput() {
    return "-o は入力が一つのときだけ使えます";
}
std::string SameOutputTwice(std::string_view path) {
    std::string out = "同じ出力先に二つの結果は書き込めません: ";
    out += path;
    return out;
}
std::string OutputIsAnotherInput(std::string_view output, std::string_view input) {
    return TwoPaths("出力先は別の入力と同じファイルです: ", output, input);
}
std::string OutputIsInputOfAnotherFormat(std::string_view output) {
    std::string out = "出力先は入力と同じファイルのため、入力と違う形式では書き込めません: ";
    out += output;
    return out;
}
std::string BackupOverwrites(std::string_view backup, std::string_view path) {
    return TwoPaths("バックアップが入力または出力と同じファイルになります: ", backup, path);
}
std::string SameStreamTwice(std::string_view path) {
    std::string out = "同じストリームは一度しか読めません: ";
    out += path;
    return out;
}
std::string StreamNotReplaced(std::string_view path) {
    std::string out = "--in-place と --backup は通常のファイルにだけ使えます: ";
    out += path;
    return out;
}
std::string StreamTooLarge(int limitMiB) {
    return "ストリームが大きすぎます（上限 " + std::to_string(limitMiB) + " MB）";
}
std::string PictureToTerminal() {
    return "画像を端末には書き込めません。標準出力（-）はファイルかパイプに送ってください";
}
std::string NothingKept() {
    return "保持する色がありません。すべての画素を塗るには --all を指定してください";
}
// The list of extensions is passed in, so this sentence needs no change when a format is added;
// the same goes for the names in UnknownFormatName.
std::string UnknownOutputFormat(std::string_view path, std::string_view extensions) {
    return "出力ファイル " + Quoted(path) + " の拡張子では画像形式が決まりません（" +
           std::string(extensions) + " のいずれかにしてください）";
}
std::string UnknownFormatName(std::string_view name, std::string_view names) {
    return "--format の画像形式 " + Quoted(name) + " は処理できません（" + std::string(names) +
           " のいずれかを指定してください）";
}
std::string FormatDisagrees(std::string_view name, std::string_view path) {
    return "--format " + std::string(name) + " と出力ファイル " + Quoted(path) +
           " の拡張子の画像形式が違います";
}
// Adds the hint straight after the problem, with no line break at the end, unlike the start-option
// texts of the window program.
std::string SeeHelp(std::string_view problem) {
    std::string out(problem);
    out += "（rindel-cli --help を参照）";
    return out;
}

// Endings that are "." (0x2E) or lower, such as a quotation mark, "!" or ")", stay as they are,
// while "OK" becomes "OK.". A text ending in 。 gets one too, its last byte being 0x82.
std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // The empty check must come first, as back() on an empty string is undefined. Without the
    // cast, the last byte of a Japanese character would be negative where char is signed and would
    // compare as below ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

// "/opt/bin/RINDEL.bin" becomes "RINDEL" and then "Rindel". A name that starts with a dot gives an
// empty title.
std::string ProgramTitle(std::string_view executablePath) {
    // With no slash, find_last_of returns npos, and adding 1 wraps it to 0, so the whole string is
    // taken. A path ending in a slash gives an empty name, which substr allows.
    std::string_view name = executablePath.substr(executablePath.find_last_of('/') + 1);
    // With no dot, find returns npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    std::string title(name);
    // Starts at 1 so that the first character keeps its case; an empty title skips the loop. Only
    // ASCII letters are changed, which leaves the bytes of UTF-8 characters alone whatever the
    // locale.
    for (std::size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z')
            title[i] = static_cast<char>(title[i] - 'A' + 'a');
    return title;
}

std::string ConfirmCaption() {
    return "確認";
}
std::string OkButton() {
    return "OK";
}
// The ampersand before Y is the usual mark for a button's access key. NoButton uses N, so the two
// keys stay distinct.
std::string YesButton() {
    return "はい(&Y)";
}
std::string NoButton() {
    return "いいえ(&N)";
}
std::string CancelButton() {
    return "キャンセル";
}

std::string PictureFilesKind() {
    return "画像ファイル";
}
std::string AllPictureFiles() {
    return "すべてのファイル";
}
std::string BitmapKind() {
    return "ビットマップ";
}
std::string IconKind() {
    return "アイコン";
}
std::string EnhancedMetafileKind() {
    return "エンハンス メタファイル";
}
std::string MetafileKind() {
    return "メタファイル";
}
std::string NoPreview() {
    return "(なし)";
}
std::string PreviewSize(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string ColourFileFilter() {
    return "テキストファイル(*.txt)";
}
std::string ColourFileName() {
    return "Rindel.txt";
}

// Expects the errno value saved right after the failing call, as later library calls may change
// errno.
std::string SystemText(int errorNumber) {
    // Copied at once, because strerror may return a buffer that a later call overwrites.
    std::string text = std::strerror(errorNumber);
    // The emptiness test guards back() and pop_back(): a description made only of blanks and stops
    // shrinks to an empty string.
    while (!text.empty()) {
        // As an unsigned value, the last byte of a translated, non-ASCII description is above 0x20
        // and ends the loop; as a negative char it would be stripped as if it were a control
        // character.
        const auto last = static_cast<unsigned char>(text.back());
        if (last > 0x20 && last != '.')
            break;
        text.pop_back();
    }
    return text;
}

// The limit is an argument, so the text follows the caller's constant, unlike the 256 written into
// TooManyGifColours.
std::string TooManyPictureColours(int limit) {
    return "画像の色が多すぎます（読み込めるのは " + std::to_string(limit) + " 色まで）";
}
std::string TooManyPaletteColours(int limit) {
    return "パレットに入れられるのは " + std::to_string(limit) + " 色（透明を含む）までです";
}
std::string NotInPalette(long long pixels) {
    return "パレットにない色の画素が " + std::to_string(pixels) + " 個あります";
}
std::string PartlyTransparentInPalette(long long pixels) {
    return "半透明の画素が " + std::to_string(pixels) +
           " 個あります。パレットの画像に書けるのは不透明な画素と完全に透明な画素だけです";
}

// The argument is shortened like a table cell, as a command line can hold a word of any length. It
// stands unquoted at the end, after the colon.
std::string BadTolerance(std::string_view text) {
    return "--tolerance には 0 以上の数（2 や 0.5 など）を指定してください: " +
           CellForMessage(text);
}
// Shortened first and quoted afterwards, so the closing quotation mark is not lost when a long
// name is cut. The accepted names are written into the sentence and must be changed together with
// the metrics the option takes.
std::string UnknownMetric(std::string_view name) {
    return "--metric の測り方 " + Quoted(CellForMessage(name)) +
           " は使えません（channel rgb ciede2000 のいずれかを指定してください）";
}
std::string EdgesNeedSnap() {
    return "--edges は --snap と共に指定してください";
}
std::string ListedIsExact() {
    return "--listed には 0 より大きい --tolerance と --snap は使えません";
}
std::string IndexedNeedsPng() {
    return "--indexed の結果は PNG にしか書き込めません";
}

} // namespace rindel::Msg

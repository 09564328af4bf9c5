// SPDX-License-Identifier: MIT
// unparcelon on scans: a PDF's text layer rebuilds the file and restores its pieces byte for byte;
// tesseract reads the headers of printed pieces on page images in every form a scan comes in; the
// messages and the JSON name the page; the print form's pages, scanned, rebuild the file and restore
// its pieces byte for byte, also where a piece takes several pages; a broken image and a build without its OCR helper say why they read
// nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/PrintFormPdf.h"
#include "support/JsonReader.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kScans = fs::path(PARCELON_TEST_FIXTURES) / "scans";

TEST(ScanReader, WithoutItsOcrHelperAScanIsSkippedWithTheReason) {
    // A copy of unparcelon on its own finds no helper beside it nor where it would be installed.
    ScratchDir dir;
    fs::create_directory(dir / "alone");
    fs::copy_file(UNPARCELON_EXE, dir / "alone/unparcelon");
    fs::copy_file(kScans / "grey-300.png", dir / "scan");
    const ProgramResult run = RunProgram((dir / "alone/unparcelon").string(), {"-t", "scan"}, dir.path());
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find("scan: a page image or PDF, which "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cannot read"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", skipped\n"), std::string::npos) << run.out;
}

#ifdef UNPARCELON_OCR_EXE

// The first four lines of a piece, its start line and header, with LF line ends.
std::string HeaderOf(const std::string& piece) {
    std::string header;
    std::size_t at = 0;
    for (int line = 0; line < 4; ++line) {
        const std::size_t end = piece.find('\n', at);
        std::string text = piece.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        header += text + '\n';
        at = end + 1;
    }
    return header;
}

// The pages of every piece in a JSON line's good and damaged lists: (file name, page).
std::set<std::pair<std::string, std::uint64_t>> PagesRead(const JsonValue& line) {
    std::set<std::pair<std::string, std::uint64_t>> pages;
    for (const char* list : {"good", "damaged"})
        for (const JsonValue& piece : line[list].elements)
            pages.emplace(fs::path(piece["file"].String()).filename().string(), piece["page"].Unsigned());
    return pages;
}

// The "pages" member of a JSON line, each page as "file page: number erased[/form page of pages][ unused]".
std::vector<std::string> SummedUpPages(const JsonValue& line) {
    std::vector<std::string> pages;
    for (const JsonValue& page : line["pages"].elements)
        for (const JsonValue& piece : page["pieces"].elements) {
            std::string text = fs::path(page["file"].String()).filename().string() + " " + std::to_string(page["page"].Unsigned()) +
                               ": " + std::to_string(piece["number"].Unsigned()) + " " + std::to_string(piece["lines_erased"].Unsigned());
            if (piece["form_page"].kind != JsonValue::Kind::Null)
                text += "/" + std::to_string(piece["form_page"].Unsigned()) + " of " + std::to_string(piece["form_pages"].Unsigned());
            if (!piece["used"].Bool()) text += " unused";
            pages.push_back(text);
        }
    return pages;
}

// Whether tesseract and its English data are installed: the tests that read page images need them.
bool TesseractCanRead() {
    ScratchDir dir;
    const ProgramResult run = RunProgram("/bin/sh", {"-c", std::string("OMP_THREAD_LIMIT=1 \"$0\" --page 1 < \"$1\""), UNPARCELON_OCR_EXE,
                                                     (kScans / "bilevel-300.pbm").string()},
                                         dir.path());
    return run.status == 0;
}

TEST(ScanReader, APdfWithATextLayerRebuildsAndRestoresEveryPieceByteForByte) {
    ScratchDir dir;
    // Known by its contents, not by its name.
    fs::copy_file(kScans / "text-layer.pdf", dir / "printed");
    const ProgramResult check = RunProgram(UNPARCELON_EXE, {"-t", "--json", "printed"}, dir.path());
    ASSERT_EQ(check.status, 0) << check.err;
    const JsonValue line = ParseJson(check.out);
    EXPECT_EQ(line["verdict"].String(), "verified");
    EXPECT_EQ(PagesRead(line), (std::set<std::pair<std::string, std::uint64_t>>{{"printed", 1}, {"printed", 2}}));
    // Each page is summed up on a line of its own and in the JSON line of its file.
    EXPECT_NE(check.err.find("printed page 1: piece 1 of key.bin, no line erased\n"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("printed page 2: piece 2 of key.bin, no line erased\n"), std::string::npos) << check.err;
    EXPECT_EQ(SummedUpPages(line), (std::vector<std::string>{"printed 1: 1 0", "printed 2: 2 0"}));
    EXPECT_TRUE(line["pages"].elements[0]["pieces"].elements[0]["form_page"].kind == JsonValue::Kind::Null);

    // In a folder below a named one, and on standard input, a scan is a scan as well.
    fs::create_directories(dir / "folder/below");
    fs::copy_file(kScans / "text-layer.pdf", dir / "folder/below/printed");
    const ProgramResult inFolder = RunProgram(UNPARCELON_EXE, {"-t", "-r", "folder"}, dir.path());
    EXPECT_EQ(inFolder.status, 0) << inFolder.err;
    const ProgramResult onInput = RunProgram("/bin/sh", {"-c", "\"$0\" -t - < printed", UNPARCELON_EXE}, dir.path());
    EXPECT_EQ(onInput.status, 0) << onInput.err;
    fs::remove_all(dir / "folder");

    const ProgramResult restore = RunProgram(UNPARCELON_EXE, {"--restore", "-t", "printed"}, dir.path());
    ASSERT_EQ(restore.status, 0) << restore.err;
    for (const char* piece : {"key.001", "key.002", "key.003"})
        EXPECT_EQ(ReadFile(dir / piece), ReadFile(kScans / piece)) << piece;
    EXPECT_FALSE(fs::exists(dir / "key.bin"));
}

// A piece printed over two pages goes on from one page to the next: it is read whole, told as read on
// the page it begins on, and the page that only went on with it is not reported.
TEST(ScanReader, PiecesOverTwoPagesEachRebuildAndRestoreByteForByte) {
    ScratchDir dir;
    fs::copy_file(kScans / "across-pages.pdf", dir / "printed.pdf");
    const ProgramResult check = RunProgram(UNPARCELON_EXE, {"-t", "--json", "printed.pdf"}, dir.path());
    ASSERT_EQ(check.status, 0) << check.err;
    const JsonValue line = ParseJson(check.out);
    EXPECT_EQ(line["verdict"].String(), "verified");
    EXPECT_EQ(PagesRead(line), (std::set<std::pair<std::string, std::uint64_t>>{{"printed.pdf", 1}, {"printed.pdf", 3}}));
    EXPECT_NE(check.err.find("printed.pdf page 1: piece 1 of key.bin, no line erased\n"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("printed.pdf page 3: piece 2 of key.bin, no line erased\n"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("page 2"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("page 4"), std::string::npos) << check.err;

    const ProgramResult restore = RunProgram(UNPARCELON_EXE, {"--restore", "-t", "printed.pdf"}, dir.path());
    ASSERT_EQ(restore.status, 0) << restore.err;
    for (const char* piece : {"key.001", "key.002", "key.003"})
        EXPECT_EQ(ReadFile(dir / piece), ReadFile(kScans / piece)) << piece;
}

// A print form whose pieces take several pages each is read from all the pages at once, told as read
// from the first page that holds its lines; so are the pages as text files of their own, in any order.
TEST(ScanReader, APrintFormOfManyPagesAPieceRebuildsAndRestoresEveryPieceByteForByte) {
    if (!CanWritePdf()) GTEST_SKIP() << "built without cairo";
    ScratchDir dir;
    std::string content;
    for (std::size_t i = 0; i < 12000; ++i) content += static_cast<char>(i * 131 + i / 251);
    WriteFile(dir / "big.bin", content);
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"-r", "50", "big.bin"}, dir.path()).status, 0);
    const ProgramResult print = RunProgram(UNPARCELON_EXE, {"--print", "out.pdf", "big.001", "big.002"}, dir.path());
    ASSERT_EQ(print.status, 0) << print.err;
    ASSERT_NE(print.out.find("(8 pages)"), std::string::npos) << print.out;

    const ProgramResult check = RunProgram(UNPARCELON_EXE, {"-t", "--json", "out.pdf"}, dir.path());
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const JsonValue line = ParseJson(check.out);
    EXPECT_EQ(line["verdict"].String(), "verified");
    EXPECT_EQ(PagesRead(line), (std::set<std::pair<std::string, std::uint64_t>>{{"out.pdf", 1}}));
    // Yet every page is summed up as the page of its piece that it holds.
    std::vector<std::string> summed;
    for (int page = 1; page <= 8; ++page)
        summed.push_back("out.pdf " + std::to_string(page) + ": " + std::to_string((page - 1) / 4 + 1) + " 0/" +
                         std::to_string((page - 1) % 4 + 1) + " of 4");
    EXPECT_EQ(SummedUpPages(line), summed);
    const ProgramResult told = RunProgram(UNPARCELON_EXE, {"-t", "out.pdf"}, dir.path());
    EXPECT_EQ(told.status, 0) << told.out;
    EXPECT_EQ(told.out.find("skipped"), std::string::npos) << told.out;
    EXPECT_NE(told.out.find("out.pdf page 7: piece 2 of big.bin, its page 3 of 4, no line erased\n"), std::string::npos) << told.out;

    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        std::vector<std::string> pages = {"-t"};
        for (const char* page : {"7", "2", "5", "1", "8", "3", "6", "4"}) {
            const std::string name = std::string("p") + page + ".txt";
            ASSERT_EQ(RunProgram("/bin/sh", {"-c", "pdftotext -layout -f \"$0\" -l \"$0\" out.pdf p\"$0\".txt", page}, dir.path()).status, 0);
            pages.push_back(name);
        }
        const ProgramResult texts = RunProgram(UNPARCELON_EXE, pages, dir.path());
        EXPECT_EQ(texts.status, 0) << texts.out << texts.err;
    }

    fs::create_directory(dir / "restored");
    fs::copy_file(dir / "out.pdf", dir / "restored/out.pdf");
    const ProgramResult restore = RunProgram(UNPARCELON_EXE, {"--restore", "-t", "restored/out.pdf"}, dir.path());
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    for (const char* piece : {"big.001", "big.002"})
        EXPECT_EQ(ReadFile(dir / "restored" / piece), ReadFile(dir / piece)) << piece;
}

TEST(ScanReader, OcrReadsThePieceHeaderOnPagesInEveryForm) {
    if (!TesseractCanRead()) GTEST_SKIP() << "tesseract's English data is not installed (tesseract-ocr-eng)";
    const struct {
        const char* scan;
        int page;
        const char* piece;
    } cases[] = {
        {"grey-300.png", 1, "key.001"},           // grey PNG, 300 dpi
        {"colour-200-skewed.jpg", 1, "key.002"},  // colour JPEG, 200 dpi, turned 1 degree, blurred, noisy
        {"two-pages.tif", 1, "key.003"},          // black and white TIFF, turned -0.8 degree, two pages
        {"two-pages.tif", 2, "key.001"},
        {"grey-600.png", 1, "key.003"},           // 600 dpi, its resolution not recorded
        {"bilevel-300.pbm", 1, "key.002"},        // PBM
        {"scanned.pdf", 1, "key.001"},            // a PDF page without a text layer, rendered again
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const ProgramResult run = RunProgram(
            "/bin/sh", {"-c", "OMP_THREAD_LIMIT=1 \"$0\" --page \"$1\" < \"$2\"", UNPARCELON_OCR_EXE, std::to_string(c.page), (kScans / c.scan).string()},
            dir.path());
        ASSERT_EQ(run.status, 0) << c.scan << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, HeaderOf(ReadFile(kScans / c.piece)).size()), HeaderOf(ReadFile(kScans / c.piece)))
            << c.scan << " page " << c.page;
    }
}

// The 27 pieces of a 9 of 27 split printed as one job, four of them over two pages, scanned: each of
// those is read whole through OCR, none left without its end line, and the key comes back.
TEST(ScanReader, OcrReadsPiecesThatGoOnFromOnePageToTheNext) {
    if (!TesseractCanRead()) GTEST_SKIP() << "tesseract's English data is not installed (tesseract-ocr-eng)";
    const fs::path ocr = fs::path(PARCELON_TEST_FIXTURES) / "ocr";
    ScratchDir dir;
    const ProgramResult run = RunProgram(UNPARCELON_EXE, {"-d", dir.path().string(), (ocr / "key-9of27-pages.tif").string()}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("truncated"), std::string::npos) << run.err;
    // Pieces 7, 13, 20 and 26 begin at the foot of pages 1 to 4.
    for (const auto& [page, piece] : {std::pair{1, 7}, {2, 13}, {3, 20}, {4, 26}}) {
        const std::string summed = "key-9of27-pages.tif page " + std::to_string(page) + ": ";
        const std::size_t at = run.out.find(summed);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find("piece " + std::to_string(piece) + " of key.bin, "), std::string::npos) << line;
    }
    ASSERT_TRUE(fs::exists(dir / "key.bin")) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(ocr / "key.bin"));
}

TEST(ScanReader, EveryPageOfEveryScanIsReadAndNamedInMessagesAndJson) {
    if (!TesseractCanRead()) GTEST_SKIP() << "tesseract's English data is not installed (tesseract-ocr-eng)";
    ScratchDir dir;
    const ProgramResult run = RunProgram(UNPARCELON_EXE,
                                         {"-t", "--json", "-j", "4", (kScans / "grey-300.png").string(),
                                          (kScans / "two-pages.tif").string(), (kScans / "colour-200-skewed.jpg").string()},
                                         dir.path());
    ASSERT_FALSE(run.out.empty()) << run.err;
    const JsonValue line = ParseJson(run.out);
    EXPECT_EQ(line["file_name"].String(), "key.bin");
    EXPECT_EQ(PagesRead(line), (std::set<std::pair<std::string, std::uint64_t>>{
                                   {"grey-300.png", 1}, {"two-pages.tif", 1}, {"two-pages.tif", 2}, {"colour-200-skewed.jpg", 1}}));
    // Whatever the rows say, a message about a piece names its page.
    for (std::size_t at = run.err.find(".tif"); at != std::string::npos; at = run.err.find(".tif", at + 1))
        EXPECT_EQ(run.err.substr(at, 11).substr(0, 10), ".tif page ") << run.err;
    // Each page is summed up, on its line as in the JSON: which piece, and how many of its lines were lost.
    const std::vector<std::string> summed = SummedUpPages(line);
    ASSERT_EQ(summed.size(), 4u) << run.out;
    const char* pieceOn[] = {"1", "3", "1", "2"};  // grey-300.png, two-pages.tif twice, colour-200-skewed.jpg
    for (std::size_t k = 0; k < summed.size(); ++k) {
        const std::string page = summed[k].substr(0, summed[k].find(':'));
        const std::string erased = summed[k].substr(summed[k].rfind(' ') + 1);
        EXPECT_TRUE(summed[k].starts_with(page + ": " + pieceOn[k] + " ")) << summed[k];
        const std::string lost = erased == "0" ? "no line" : erased + (erased == "1" ? " line" : " lines");
        const std::string shown = page.substr(0, page.rfind(' ')) + " page " + page.substr(page.rfind(' ') + 1) + ": piece " +
                                  pieceOn[k] + " of key.bin, " + lost + " erased\n";
        EXPECT_NE(run.err.find(shown), std::string::npos) << shown << run.err;
    }
}

TEST(ScanReader, ThePrintFormScannedRebuildsTheFileAndRestoresEveryPieceByteForByte) {
    if (!TesseractCanRead()) GTEST_SKIP() << "tesseract's English data is not installed (tesseract-ocr-eng)";
    // One page image a piece, and nothing else: the reader has only what it reads off the pages,
    // scanned at 300 dpi and at 200 dpi, with noise of seeds that were not chosen. Rebuilding writes
    // the file; restoring, with -t, writes the pieces and only checks the file.
    for (const std::string dpi : {"300", "200"}) {
        for (const bool restore : {false, true}) {
            SCOPED_TRACE(dpi + " dpi" + (restore ? ", --restore" : ""));
            ScratchDir dir;
            std::vector<std::string> args = {"-j", "4"};
            if (restore) args.insert(args.end(), {"--restore", "-t"});
            for (const char* piece : {"key.001", "key.002", "key.003"}) {
                const std::string page = std::string(piece) + "-" + dpi + ".jpg";
                fs::copy_file(kScans / "print-form" / page, dir / page);
                args.push_back(page);
            }
            const ProgramResult run = RunProgram(UNPARCELON_EXE, args, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            if (restore) {
                for (const char* piece : {"key.001", "key.002", "key.003"})
                    EXPECT_EQ(ReadFile(dir / piece), ReadFile(kScans / piece)) << piece;
                EXPECT_FALSE(fs::exists(dir / "key.bin"));
            } else {
                EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(kScans / "key.bin"));
            }
        }
    }
}

TEST(ScanReader, AnImageThatCannotBeDecodedIsReadAsTextAndSaysWhy) {
    ScratchDir dir;
    dir.Write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not an image at all\n");
    dir.Write("cut.pdf", "%PDF-1.4\n");
    const ProgramResult run = RunProgram(UNPARCELON_EXE, {"-t", "broken.png", "cut.pdf"}, dir.path());
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find("broken.png: cannot be read as a scan: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cut.pdf: cannot be read as a scan: "), std::string::npos) << run.out;
}

#endif

}  // namespace
}  // namespace parcelon::test

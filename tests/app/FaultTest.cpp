// SPDX-License-Identifier: MIT
// Both programs run against failing disks and unusable files and folders: each failure gets its
// message, the run goes on where it should, and nothing half-made is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PieceEditing.h"
#include "app/PieceFileFixtures.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kParcelon = PARCELON_EXE;
const std::string kUnparcelon = UNPARCELON_EXE;
const std::string kBanner = "Parcelon version 1.0\n\n";

std::string Announcement(const std::string& name, int total, int needed) {
    return "Splitting file " + name + "\n into " + std::to_string(total) + " pieces with " + std::to_string(needed) +
           " pieces needed for reconstruction.\n";
}

// A full disk as the child sees it: no file may grow past the given size. SIGXFSZ keeps its default
// action, even when this test program inherited it ignored, so that a program which does not ignore
// it itself is killed, as it would be under a user's `ulimit -f`.
void FullDiskAt(rlim_t bytes) {
    DefaultSignals();
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}
void FullDiskAt4096() { FullDiskAt(4096); }
std::string Content(std::size_t length, int seed) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>((i * 37 + static_cast<std::size_t>(seed)) % 251);
    return text;
}

class Fault : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& content) { WriteFile(dir / name, content); }
    std::string Read(const std::string& name) { return ReadFile(dir / name); }
    bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(dir / name)); }
    std::set<std::string> Entries(const std::string& folder = ".") {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // Splits content as name with the given options, then removes the original.
    void MakePieces(const std::string& name, const std::string& content, const std::vector<std::string>& options = {}) {
        Write(name, content);
        std::vector<std::string> args = options;
        args.push_back(name);
        ASSERT_EQ(RunProgram(kParcelon, args, dir.path()).status, 0);
        fs::remove(dir / name);
    }
    // The scratch folder open to everyone, for a child that gives up root.
    void OpenToEveryone() { ::chmod(dir.path().c_str(), 0777); }
    ScratchDir dir;
};

TEST_F(Fault, ParcelonOnAFullDiskReportsTheWriteErrorAndGoesOnWithTheNextFile) {
    const std::string big = Content(20000, 1);
    Write("big.txt", big);
    Write("notes.txt", "123456789");
    const ProgramResult r = RunProgram(kParcelon, {"big.txt", "notes.txt"}, dir.path(), FullDiskAt4096);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error writing output files.\n");
    EXPECT_TRUE(r.out.starts_with(kBanner + Announcement("big.txt", 2, 1))) << r.out;
    EXPECT_TRUE(r.out.ends_with(Announcement("notes.txt", 2, 1) + ".*\n")) << r.out;
    EXPECT_EQ(r.out.find('*'), r.out.size() - 2) << "the failed file gets no star";
    EXPECT_EQ(Read("notes.001"), kNotesPiece1);
    EXPECT_EQ(Read("notes.002"), kNotesPiece2);
    EXPECT_EQ(Read("big.txt"), big);
    EXPECT_EQ(Entries(), (std::set<std::string>{"big.txt", "notes.txt", "notes.001", "notes.002"}))
        << "the failed file names no piece";
}

// Not even a header fits: every file fails at its first write, and each failure is reported once.
TEST_F(Fault, ParcelonOnADiskWithoutRoomForAHeaderReportsEveryFile) {
    Write("a.txt", "first");
    Write("b.txt", "second");
    const ProgramResult r = RunProgram(kParcelon, {"a.txt", "b.txt"}, dir.path(), [] { FullDiskAt(100); });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error writing output files.\nError writing output files.\n");
    // The captured console falls under the same limit, so only its start can be compared.
    EXPECT_TRUE(r.out.starts_with(kBanner + Announcement("a.txt", 2, 1))) << r.out;
    EXPECT_EQ(r.out.find('*'), std::string::npos) << r.out;
    EXPECT_EQ(Entries(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// parcelon's exit statuses, one row each, in a fresh folder that holds ok.txt: 0 only when every
// file named was split; 4 when one was not, after every argument has still been handled.
struct ParcelonStatusCase {
    std::string title;
    std::function<void(const fs::path&)> setup;  // more files for the row
    std::vector<std::string> args;
    int status;
    std::string err;
    std::set<std::string> entries;  // the folder afterwards
};

TEST(ParcelonStatus, EveryRowOfTheTable) {
    const auto none = [](const fs::path&) {};
    const std::string help = " -h\" for help.\n";
    const std::string typeForHelp = "Type \"" + kParcelon + help;
    const std::vector<ParcelonStatusCase> cases = {
        {"split", none, {"ok.txt"}, 0, "", {"ok.txt", "ok.001", "ok.002"}},
        {"help after a split", none, {"ok.txt", "-h"}, 0, "", {"ok.txt", "ok.001", "ok.002"}},
        {"no file name", none, {}, 1, "Missing filename.  " + typeForHelp, {"ok.txt"}},
        {"invalid option after a failure", none, {"missing.txt", "-x", "ok.txt"}, 1,
         "Error opening missing.txt.\nInvalid command line argument.  " + typeForHelp, {"ok.txt"}},
        {"piece size", none, {"-s", "9", "ok.txt"}, 2, "Piecesize must be at least 10.  " + typeForHelp, {"ok.txt"}},
        {"redundancy", none, {"-r", "40000", "ok.txt"}, 3, "Redundancy must at at least 0.  " + typeForHelp, {"ok.txt"}},
        {"open error, then a good file", none, {"missing.txt", "ok.txt"}, 4, "Error opening missing.txt.\n",
         {"ok.txt", "ok.001", "ok.002"}},
        {"an empty name, then a good file", none, {"", "ok.txt"}, 4, "Error opening .\n", {"ok.txt", "ok.001", "ok.002"}},
        {"open error, then help", none, {"missing.txt", "-h", "ok.txt"}, 4, "Error opening missing.txt.\n", {"ok.txt"}},
        {"not a regular file", [](const fs::path& d) { fs::create_directory(d / "folder.d"); }, {"folder.d", "ok.txt"}, 4,
         "Error opening folder.d: not a regular file.\n", {"ok.txt", "ok.001", "ok.002", "folder.d"}},
        {"write error", [](const fs::path& d) { fs::create_directory(d / "ok.001"); }, {"ok.txt"}, 4,
         "Error writing output files.\n", {"ok.txt", "ok.001"}},
        {"more than 999 pieces", [](const fs::path& d) { WriteFile(d / "many.bin", std::string(240000, 'm')); },
         {"-s", "10", "-r", "0", "many.bin", "ok.txt"}, 4,
         "Cannot handle more than 999 pieces.  Try a larger piece size.\n", {"ok.txt", "ok.001", "many.bin"}},
        {"input is its own piece", [](const fs::path& d) { WriteFile(d / "notes.001", "precious"); },
         {"notes.001", "ok.txt"}, 4, "Error: piece file notes.001 would overwrite the input file.\n",
         {"ok.txt", "ok.001", "ok.002", "notes.001"}},
        {"line feed in the name", [](const fs::path& d) { WriteFile(d / "a\nb.txt", "x"); }, {"a\nb.txt", "ok.txt"}, 4,
         "Error: file name a\\x0Ab.txt cannot be stored in a piece.\n", {"ok.txt", "ok.001", "ok.002", "a\nb.txt"}},
        {"other control bytes", [](const fs::path& d) { WriteFile(d / "c\r\x1f\x7f.d", "x"); }, {"c\r\x1f\x7f.d"}, 4,
         "Error: file name c\\x0D\\x1F\\x7F.d cannot be stored in a piece.\n", {"ok.txt", "c\r\x1f\x7f.d"}},
        // A terminal acts on C1 controls too (U+009B is CSI), so they are shown escaped beside the byte
        // that makes the name unstorable.
        {"a C1 control beside a line feed", [](const fs::path& d) { WriteFile(d / "e\n\xc2\x9b.f", "x"); },
         {"e\n\xc2\x9b.f"}, 4, "Error: file name e\\x0A\\xC2\\x9B.f cannot be stored in a piece.\n",
         {"ok.txt", "e\n\xc2\x9b.f"}},
    };
    for (const ParcelonStatusCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        WriteFile(dir / "ok.txt", "ok");
        c.setup(dir.path());
        const ProgramResult r = RunProgram(kParcelon, c.args, dir.path(), DefaultSignals);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir.path())) entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, c.entries);
    }
}

// The input changes while the split reads it: the pieces just written are never named, an earlier
// piece of that name stays as it was, and the run goes on with the next file.
TEST(ParcelonChangedInput, PiecesOfAFileThatChangedDuringTheSplitAreNeverNamed) {
    const auto write = [](const char* text) { return [text] { WriteFile("grow.txt", text); }; };
    const struct {
        const char* title;
        std::function<void()> change;
    } cases[] = {
        {"grows", [] { std::ofstream("grow.txt", std::ios::app) << std::string(30000, 'g'); }},
        {"shrinks", write("12345")},
        {"same size, another modification time",
         [] {
             WriteFile("grow.txt", std::string(20000, 'X'));
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, "grow.txt", times, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        WriteFile(dir / "grow.txt", std::string(20000, 'o'));
        WriteFile(dir / "ok.txt", "ok");
        WriteFile(dir / "grow.002", "an earlier piece");
        std::string program = "parcelon", grow = "grow.txt", ok = "ok.txt";
        char* argv[] = {program.data(), grow.data(), ok.data(), nullptr};
        int passes = 0;
        const ProgramResult r = RunInChild(
            [&] {
                DefaultSignals();
                return RunCommandLine(3, argv, [&](const char* name, const CommandSettings& settings) {
                    return SplitFileArgument(name, settings, nullptr, [&] { if (passes++ == 0) c.change(); });
                });
            },
            dir.path());
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Error: grow.txt changed while it was being split.\n");
        EXPECT_TRUE(r.out.ends_with(Announcement("ok.txt", 2, 1) + ".*\n")) << r.out;
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir.path())) entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, (std::set<std::string>{"grow.txt", "grow.002", "ok.txt", "ok.001", "ok.002"}));
        EXPECT_EQ(ReadFile(dir / "grow.002"), "an earlier piece");
    }
}

// Without a change the same entry point splits both files: the hook alone does not fail a run.
TEST(ParcelonChangedInput, UnchangedInputIsSplit) {
    ScratchDir dir;
    WriteFile(dir / "notes.txt", "123456789");
    std::string program = "parcelon", notes = "notes.txt";
    char* argv[] = {program.data(), notes.data(), nullptr};
    const ProgramResult r = RunInChild(
        [&] {
            return RunCommandLine(2, argv, [](const char* name, const CommandSettings& settings) {
                return SplitFileArgument(name, settings, nullptr, [] {});
            });
        },
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "notes.001"), kNotesPiece1);
    EXPECT_EQ(ReadFile(dir / "notes.002"), kNotesPiece2);
}

// The two statuses that no file can bring about, through the same argument loop as the program.
TEST(ParcelonStatus, OutOfMemoryAndUnexpectedFailures) {
    const struct {
        std::function<bool()> handler;
        int status;
    } cases[] = {{[]() -> bool { throw std::bad_alloc(); }, 254}, {[]() -> bool { throw 1; }, 253}};
    for (const auto& c : cases) {
        std::string program = "parcelon", file = "f.txt";
        char* argv[] = {program.data(), file.data(), nullptr};
        const int status = RunCommandLine(2, argv, [&](const char*, const CommandSettings&) { return c.handler(); });
        EXPECT_EQ(status & 0xFF, c.status);
    }
}

// A symbolic link where a piece goes is replaced by the piece, whatever it points to, and what it
// points to is neither written nor made.
TEST(ParcelonLinkSwap, LinkInThePlaceOfAPieceIsReplacedNeverFollowed) {
    const struct {
        const char* piece;
        const char* target;
    } cases[] = {{"notes.002", "victim"}, {"notes.001", "victim"}, {"notes.002", "missing"}, {"notes.001", "folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.piece) + " -> " + c.target);
        ScratchDir dir;
        WriteFile(dir / "notes.txt", "123456789");
        WriteFile(dir / "victim", "precious");
        fs::create_directory(dir / "folder");
        fs::create_symlink(c.target, dir / c.piece);
        const ProgramResult r = RunProgram(kParcelon, {"notes.txt"}, dir.path(), DefaultSignals);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir / "victim"), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "missing")));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
        for (const char* piece : {"notes.001", "notes.002"}) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / piece)));
        EXPECT_EQ(ReadFile(dir / "notes.001"), kNotesPiece1);
        EXPECT_EQ(ReadFile(dir / "notes.002"), kNotesPiece2);
    }
}

TEST_F(Fault, UnparcelonOnAFullDiskFailsAndLeavesNeitherOutputNorTemporary) {
    MakePieces("big.txt", Content(20000, 2));
    const std::set<std::string> pieces = Entries();
    const ProgramResult r = RunProgram(kUnparcelon, {"big.001"}, dir.path(), FullDiskAt4096);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("unparcelon: error writing big.txt"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(), pieces);
}

TEST_F(Fault, DirectoryAsInputIsNotARegularFileAndMakesNoPiece) {
    fs::create_directory(dir / "folder.d");
    Write("after.txt", "x");
    const ProgramResult r = RunProgram(kParcelon, {"folder.d", "after.txt"}, dir.path());
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error opening folder.d: not a regular file.\n");
    EXPECT_EQ(r.out, kBanner + Announcement("after.txt", 2, 1) + ".*\n");
    EXPECT_FALSE(Exists("folder.001"));
}

TEST_F(Fault, InputThatCannotBeOpenedIsAnOpenErrorAndMakesNoPiece) {
    OpenToEveryone();
    fs::create_directory(dir / "locked.d");
    ::chmod((dir / "locked.d").c_str(), 0);
    Write("secret.txt", "no access");
    ::chmod((dir / "secret.txt").c_str(), 0);
    const ProgramResult r = RunProgram(kParcelon, {"locked.d", "secret.txt"}, dir.path(), DropRootPrivileges);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error opening locked.d.\nError opening secret.txt.\n");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_FALSE(Exists("locked.001"));
    EXPECT_FALSE(Exists("secret.001"));
}

TEST_F(Fault, ParcelonInAFolderThatCannotBeWrittenReportsTheWriteError) {
    Write("notes.txt", "123456789");
    ::chmod(dir.path().c_str(), 0555);
    const ProgramResult r = RunProgram(kParcelon, {"notes.txt"}, dir.path(), DropRootPrivileges);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error writing output files.\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"notes.txt"});
}

TEST_F(Fault, OutputNameTakenByADirectoryIsNotReplaced) {
    MakePieces("notes.txt", "123456789");
    fs::create_directory(dir / "notes.txt");
    const ProgramResult plain = RunProgram(kUnparcelon, {"notes.001"}, dir.path());
    EXPECT_EQ(plain.status, 3);
    EXPECT_NE(plain.err.find("notes.txt exists; use -f to replace it"), std::string::npos) << plain.err;
    const ProgramResult forced = RunProgram(kUnparcelon, {"-f", "notes.001"}, dir.path());
    EXPECT_EQ(forced.status, 3);
    EXPECT_NE(forced.err.find("cannot write notes.txt"), std::string::npos) << forced.err;
    EXPECT_TRUE(fs::is_directory(dir / "notes.txt"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"notes.001", "notes.002", "notes.txt"}));
}

TEST_F(Fault, RestoredPieceNameTakenByADirectoryFailsWithoutLeftovers) {
    MakePieces("notes.txt", "123456789");
    fs::remove(dir / "notes.002");
    fs::create_directory(dir / "notes.002");
    const ProgramResult r = RunProgram(kUnparcelon, {"-q", "--restore", "notes.001"}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("left notes.002 alone: it is not a regular file; piece 2 was not restored"), std::string::npos)
        << r.err;
    EXPECT_EQ(Read("notes.txt"), "123456789");
    EXPECT_TRUE(fs::is_directory(dir / "notes.002"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"notes.001", "notes.002", "notes.txt"}));
}

// A piece that cannot be opened is refused with its reason, and the run says so in its status; an
// empty folder gives no file; the others still rebuild.
TEST_F(Fault, UnreadablePiecesAreRefusedAndTheOthersRebuild) {
    MakePieces("notes.txt", "123456789");
    OpenToEveryone();
    fs::create_directory(dir / "folder.001");
    Write("locked.001", kNotesPiece1);
    ::chmod((dir / "locked.001").c_str(), 0);
    const ProgramResult r =
        RunProgram(kUnparcelon, {"folder.001", "locked.001", "notes.002"}, dir.path(), DropRootPrivileges);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out.find("folder.001"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("unparcelon: locked.001: cannot be opened\n"), std::string::npos) << r.err;
    EXPECT_EQ(Read("notes.txt"), "123456789");
}

TEST_F(Fault, TargetDirectoryThatDoesNotExist) {
    MakePieces("notes.txt", "123456789");
    const ProgramResult r = RunProgram(kUnparcelon, {"-d", "nowhere", "notes.001"}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("unparcelon: cannot write into nowhere: No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(), (std::set<std::string>{"notes.001", "notes.002"}));
}

TEST_F(Fault, TargetDirectoryThatCannotBeWritten) {
    MakePieces("notes.txt", "123456789");
    OpenToEveryone();
    fs::create_directory(dir / "readonly");
    ::chmod((dir / "readonly").c_str(), 0555);
    const ProgramResult r = RunProgram(kUnparcelon, {"-d", "readonly", "notes.001"}, dir.path(), DropRootPrivileges);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("unparcelon: cannot write into readonly: Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(Entries("readonly").empty());
    EXPECT_EQ(Entries(), (std::set<std::string>{"notes.001", "notes.002", "readonly"}));
}

// Pieces whose FILECRC is that of other content, while the data and each PIECECRC are those of the
// pieces' own, so every piece passes its own check.
TEST_F(Fault, PiecesWhoseDataDisagreesWithFileCrcRebuildNothing) {
    const std::string first = Content(400, 3);
    std::string second = first;
    second[123] ^= 0x20;
    MakePieces("hf.txt", first, {"-s", "10"});
    const std::string fileCrc = PieceLines::Parse(Read("hf.001")).FileCrc();
    MakePieces("hf.txt", second, {"-s", "10"});
    for (const char* name : {"hf.001", "hf.002", "hf.003"}) {
        PieceLines piece = PieceLines::Parse(Read(name));
        piece.Reseal(fileCrc, 2);
        Write(name, piece.Text());
    }
    const std::set<std::string> pieces = Entries();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"hf.001", "hf.002"}, {"-t", "hf.002", "hf.003"}}) {
        const ProgramResult r = RunProgram(kUnparcelon, args, dir.path());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("unparcelon: hf.txt: the rebuilt data has CRC-32 "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", not " + fileCrc + " as the pieces say; nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(Entries(), pieces);
    }
}

// Found by the sanitizer build: the line that reports a rebuilt file reads the byte count from the
// progress filter after the join that owns it has been destroyed.
TEST_F(Fault, RebuiltLineReportsTheBytesAndTheChecksum) {
    MakePieces("notes.txt", "123456789");
    const ProgramResult r = RunProgram(kUnparcelon, {"notes.002"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("notes.txt: rebuilt, 9 bytes, CRC-32 2639F4CB\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read("notes.txt"), "123456789");
}

}  // namespace
}  // namespace parcelon::test

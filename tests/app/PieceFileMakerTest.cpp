// SPDX-License-Identifier: MIT
// PieceFileMaker: the headers of WritePieceHeader in files without a name, made on threads or at
// once, written through by a sink, and named only by NameAll, each replacing what had its name.
#include "app/PieceFileMaker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/TransientFileSink.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/piece/PieceFormat.h"
#include "support/ProgramRun.h"
#include "parcelon/share/Workers.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

std::vector<PieceFileMaker::Job> Jobs(const OutputFolder& folder, int total) {
    std::vector<PieceFileMaker::Job> jobs;
    for (int k = 1; k <= total; ++k) jobs.push_back({&folder, "notes." + std::to_string(k), {"notes.txt", k, 3, total}});
    return jobs;
}

// Lists links and folders as well as plain files, and hidden names too, so a leftover of the maker
// shows up here.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Both ways of making a new file, and restores the default afterwards.
class PieceFileMakerTest : public ::testing::TestWithParam<NewFileMethod> {
protected:
    // Has to be set before a test body builds its maker, since SetUp runs first and the setting is
    // not passed to the maker itself.
    void SetUp() override { SetNewFileMethod(GetParam()); }
    void TearDown() override { SetNewFileMethod(NewFileMethod::Unnamed); }
};

TEST_P(PieceFileMakerTest, MakesTheHeadersOfWritePieceHeaderAndNamesThemOnlyAtTheEnd) {
    const ScratchDir reference;
    const int total = 40;
    std::vector<std::string> expected;
    const std::optional<OutputFolder> referenceFolder = OutputFolder::Open(reference.path());
    for (const PieceFileMaker::Job& job : Jobs(*referenceFolder, total)) {
        const std::string name = reference.File(job.name);
        // The file written by name is the reference. PieceHeaderLayout gets only the fields, so
        // equal offsets show that the data start can be known without writing a header.
        const PieceHeaderOffsets written = WritePieceHeader(name.c_str(), job.fields);
        const PieceHeaderOffsets layout = PieceHeaderLayout(job.fields);
        EXPECT_EQ(layout.checksumsOffset, written.checksumsOffset) << job.name;
        EXPECT_EQ(layout.dataStart, written.dataStart) << job.name;
        expected.push_back(ReadFile(name));
    }
    for (const int threads : {0, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ScratchDir dir;
        const std::optional<OutputFolder> folder = OutputFolder::Open(dir.path());
        WorkerPool pool(8);
        PieceFileMaker maker(Jobs(*folder, total), &pool, threads);
        maker.AwaitAll();
        // An empty folder passes this loop too, so it holds whether or not the method in use gives
        // unfinished files a name. AwaitAll comes first so that the listing sees the files after
        // they are made.
        for (const std::string& name : Entries(dir.path())) EXPECT_TRUE(name.starts_with(HIDDEN_NAME_PREFIX)) << name;
        for (int j = 0; j < total; ++j) {
            const int descriptor = maker.Made(static_cast<std::size_t>(j)).get();
            // One byte more than expected is asked for, so a file that is too long fails the
            // comparison instead of being cut to match. The resize then trims the buffer to the
            // count that pread returned.
            std::string header(expected[static_cast<std::size_t>(j)].size() + 1, '\0');
            header.resize(static_cast<std::size_t>(::pread(descriptor, header.data(), header.size(), 0)));
            EXPECT_EQ(header, expected[static_cast<std::size_t>(j)]);
        }
        maker.NameAll();
        EXPECT_EQ(Entries(dir.path()).size(), static_cast<std::size_t>(total)) << "no hidden name is left";
        for (int j = 0; j < total; ++j)
            EXPECT_EQ(ReadFile(dir / ("notes." + std::to_string(j + 1))), expected[static_cast<std::size_t>(j)]);
    }
}

// A piece's sink writes through the file made for it; a hard link and a symbolic link at piece
// names are replaced, and what they pointed to keeps its bytes.
TEST_P(PieceFileMakerTest, ASinkWritesThroughTheMadeFileAndNamingReplacesLinks) {
    const ScratchDir dir;
    dir.Write("other", "the other name's bytes");
    // Writing into notes.1 in place would change other, as both names share one file, and opening
    // notes.2 for writing would follow the link to it. The third name stays free as the ordinary
    // case.
    fs::create_hard_link(dir / "other", dir / "notes.1");
    fs::create_symlink(dir / "other", dir / "notes.2");
    const std::optional<OutputFolder> folder = OutputFolder::Open(dir.path());
    const std::vector<PieceFileMaker::Job> jobs = Jobs(*folder, 3);
    WorkerPool pool(8);
    PieceFileMaker maker(jobs, &pool, 2);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const std::int64_t dataStart = PieceHeaderLayout(jobs[j].fields).dataStart;
        // Starting at dataStart puts the piece's bytes directly behind its header, where the
        // substr check below looks for them.
        TransientFileSink sink(-1, dataStart);
        sink.WriteThroughOnceMade(maker.Made(j));
        const std::string data = "data of piece " + std::to_string(j + 1);
        sink.PutBytes(reinterpret_cast<const byte*>(data.data()), static_cast<word16>(data.size()));
        sink.EndInput();
        // The sink ends with this loop pass, so all three are gone before NameAll runs.
        sink.StartWriteBack();
    }
    EXPECT_EQ(ReadFile(dir / "notes.1"), "the other name's bytes") << "nothing is named before NameAll";
    maker.NameAll();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const fs::path piece = dir / jobs[j].name;
        EXPECT_FALSE(fs::is_symlink(piece));
        const std::string text = ReadFile(piece);
        EXPECT_TRUE(text.starts_with(PIECE_START_LINE)) << text;
        EXPECT_EQ(text.substr(static_cast<std::size_t>(PieceHeaderLayout(jobs[j].fields).dataStart)),
                  "data of piece " + std::to_string(j + 1));
    }
    EXPECT_EQ(ReadFile(dir / "other"), "the other name's bytes");
    // The count was 2 while notes.1 shared the file; the symbolic link never counted. It is 1 only
    // if notes.1 now names a different file.
    EXPECT_EQ(fs::hard_link_count(dir / "other"), 1u);
}

// A piece whose name is taken by a folder cannot be named: NameAll throws WriteErr before any name
// is placed, and the files of the other names stay as they were.
TEST_P(PieceFileMakerTest, ANameHeldByAFolderFailsTheNamingBeforeAnyNameIsPlaced) {
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ScratchDir dir;
        dir.Write("notes.1", "an earlier piece");
        // The folder sits at the third of four names, so naming one by one without looking ahead
        // would already have replaced notes.1 when it failed.
        fs::create_directory(dir / "notes.3");
        const std::optional<OutputFolder> folder = OutputFolder::Open(dir.path());
        {
            // The inner block destroys the maker, then the pool, before the folder is listed, so
            // the check also covers what the maker leaves behind after a failure.
            WorkerPool pool(8);
            PieceFileMaker maker(Jobs(*folder, 4), &pool, threads);
            EXPECT_THROW(maker.NameAll(), WriteErr);
        }
        // Neither notes.2 nor notes.4 may appear, nor any hidden name.
        EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"notes.1", "notes.3"}));
        EXPECT_EQ(ReadFile(dir / "notes.1"), "an earlier piece");
    }
}

// Runs every test above once per method; the lambda puts the method's name at the end of the test
// name in place of an index.
INSTANTIATE_TEST_SUITE_P(BothWays, PieceFileMakerTest, ::testing::Values(NewFileMethod::Unnamed, NewFileMethod::HiddenName),
                         [](const auto& info) { return info.param == NewFileMethod::Unnamed ? "Unnamed" : "HiddenName"; });

}  // namespace
}  // namespace parcelon::test

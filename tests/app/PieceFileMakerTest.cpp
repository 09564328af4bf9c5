// SPDX-License-Identifier: MIT
// PieceFileMaker: the piece files and headers of WritePieceHeader, made on threads or at once, a
// failure reported for its own piece only, and a sink that waits for its file to be made.
#include "app/PieceFileMaker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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

std::vector<PieceFileMaker::Job> Jobs(const ScratchDir& dir, int total) {
    std::vector<PieceFileMaker::Job> jobs;
    for (int k = 1; k <= total; ++k) jobs.push_back({dir.File("notes." + std::to_string(k)), {"notes.txt", k, 3, total}});
    return jobs;
}

TEST(PieceFileMaker, MakesTheHeadersThatWritePieceHeaderWritesWhereTheLayoutPutsThem) {
    ScratchDir reference;
    const int total = 40;
    std::vector<std::string> expected;
    for (const PieceFileMaker::Job& job : Jobs(reference, total)) {
        const PieceHeaderOffsets written = WritePieceHeader(job.name.c_str(), job.fields);
        const PieceHeaderOffsets layout = PieceHeaderLayout(job.fields);
        EXPECT_EQ(layout.checksumsOffset, written.checksumsOffset) << job.name;
        EXPECT_EQ(layout.dataStart, written.dataStart) << job.name;
        EXPECT_FALSE(layout.file);
        expected.push_back(ReadFile(job.name));
    }
    for (const int threads : {0, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScratchDir dir;
        WorkerPool pool(8);
        const PieceFileMaker maker(Jobs(dir, total), &pool, threads);
        for (int j = 0; j < total; ++j) {
            const fs::path file = dir / ("notes." + std::to_string(j + 1));
            const FileIdentity made = maker.Made(static_cast<std::size_t>(j)).get();
            EXPECT_EQ(ReadFile(file), expected[static_cast<std::size_t>(j)]);
            struct stat st{};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(made, (FileIdentity{st.st_dev, st.st_ino}));
        }
    }
}

// A piece whose name is taken by a folder cannot be made: its sink's first write throws WriteErr,
// and every other piece is made and written all the same.
TEST(PieceFileMaker, AFileThatCannotBeMadeFailsItsOwnSinkOnly) {
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScratchDir dir;
        fs::create_directory(dir / "notes.2");
        std::vector<PieceFileMaker::Job> jobs = Jobs(dir, 4);
        std::vector<std::int64_t> dataStarts;
        for (const PieceFileMaker::Job& job : jobs) dataStarts.push_back(PieceHeaderLayout(job.fields).dataStart);
        WorkerPool pool(8);
        const PieceFileMaker maker(jobs, &pool, threads);
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            TransientFileSink sink(jobs[j].name.c_str(), dataStarts[j]);
            sink.RequireFileOnceMade(maker.Made(j));
            const std::string data = "data of piece " + std::to_string(j + 1);
            if (j == 1) {
                EXPECT_THROW(
                    {
                        sink.PutBytes(reinterpret_cast<const byte*>(data.data()), static_cast<word16>(data.size()));
                        sink.EndInput();
                    },
                    WriteErr);
                EXPECT_TRUE(fs::is_directory(jobs[j].name));
                continue;
            }
            sink.PutBytes(reinterpret_cast<const byte*>(data.data()), static_cast<word16>(data.size()));
            sink.EndInput();
            const std::string text = ReadFile(jobs[j].name);
            EXPECT_TRUE(text.starts_with(PIECE_START_LINE)) << text;
            EXPECT_EQ(text.substr(static_cast<std::size_t>(dataStarts[j])), data);
        }
    }
}

}  // namespace
}  // namespace parcelon::test

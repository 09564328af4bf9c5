// SPDX-License-Identifier: MIT
// OutputFolder and NewFile, on both ways of making a file: nothing shows before the name is given,
// names are replaced only when asked, links are never followed, and a swapped hidden name is found.
#include "parcelon/files/OutputFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "parcelon/files/DescriptorStream.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;

const std::string kPrefix(HIDDEN_NAME_PREFIX);
const std::string kVictimText = "the victim's own text";

// The folder the hook works in: the hook is a plain function, called with no arguments.
const fs::path* hookFolder = nullptr;

// What an attacker polling the folder does: every hidden file becomes a link to the victim.
void SwapHiddenFilesForLinks() {
    for (const auto& entry : fs::directory_iterator(*hookFolder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kPrefix)) continue;
        fs::remove(entry.path());
        fs::create_symlink(*hookFolder / "victim", entry.path());
    }
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void WriteThrough(const NewFile& file, const std::string& text) {
    DescriptorOutput out(file.Descriptor());
    out << text;
    ASSERT_TRUE(out.flush().good());
}

class NewFileTest : public ::testing::TestWithParam<NewFileMethod> {
protected:
    void SetUp() override {
        SetNewFileMethod(GetParam());
        test::WriteFile(dir / "victim", kVictimText);
        folder.emplace(*OutputFolder::Open(dir.path()));
    }
    void TearDown() override {
        SetNewFileMethod(NewFileMethod::Unnamed);
        SetBeforeNamingHook(nullptr);
        hookFolder = nullptr;
    }
    NewFile Create() {
        std::optional<NewFile> file = NewFile::Create(*folder);
        if (!file) throw std::runtime_error("cannot create a file");
        return std::move(*file);
    }
    bool Hidden() const { return GetParam() == NewFileMethod::HiddenName; }

    ScratchDir dir;
    std::optional<OutputFolder> folder;
};

TEST_P(NewFileTest, ShowsOnlyAHiddenNameOrNothingUntilNamedAndLeavesNothingUnnamed) {
    {
        const NewFile file = Create();
        WriteThrough(file, "partial");
        const std::set<std::string> entries = Entries(dir.path());
        ASSERT_EQ(entries.size(), Hidden() ? 2u : 1u);
        if (Hidden()) {
            const std::string hidden = *entries.begin();
            EXPECT_TRUE(hidden.starts_with(kPrefix)) << hidden;
            EXPECT_EQ(hidden.size(), kPrefix.size() + HIDDEN_NAME_RANDOM_LENGTH);
            struct stat st{};
            ASSERT_EQ(::lstat((dir / hidden).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "private until it is complete";
        }
    }
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"victim"});
}

TEST_P(NewFileTest, GetsItsNameAndModeThroughItsDescriptor) {
    NewFile file = Create();
    WriteThrough(file, "complete text");
    ASSERT_TRUE(file.SetMode(0640));
    ASSERT_TRUE(file.Name("out", false));
    EXPECT_TRUE(file.Named());
    EXPECT_EQ(ReadFile(dir / "out"), "complete text");
    EXPECT_EQ(fs::status(dir / "out").permissions(), fs::perms(0640));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out", "victim"}));
}

TEST_P(NewFileTest, TakenNamelessItKeepsItsTextAndNoNameAtAll) {
    UniqueFd fd = Create().TakeNameless();
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(::pwrite(fd.Get(), "scratch", 7, 0), 7);
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"victim"});
    char back[7] = {};
    ASSERT_EQ(::pread(fd.Get(), back, sizeof back, 0), 7);
    EXPECT_EQ(std::string(back, sizeof back), "scratch");
}

// An existing name, a link included, stays unless replacing is asked; a link is then replaced
// itself, and the file it points to is never written.
TEST_P(NewFileTest, ReplacesAnExistingNameOnlyWhenAskedAndNeverFollowsALink) {
    fs::create_symlink(dir / "victim", dir / "out");
    NewFile file = Create();
    WriteThrough(file, "new text");
    EXPECT_FALSE(file.Name("out", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_symlink(dir / "out"));
    ASSERT_TRUE(file.Name("out", true));
    EXPECT_FALSE(fs::is_symlink(dir / "out"));
    EXPECT_EQ(ReadFile(dir / "out"), "new text");
    EXPECT_EQ(ReadFile(dir / "victim"), kVictimText);
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out", "victim"}));
}

// The hidden name is swapped for a link to the victim just before the file is named: the victim is
// never written, and the name ends as this file or not at all.
struct SwapCase {
    const char* label;
    bool replace;
};

TEST_P(NewFileTest, AHiddenNameSwappedForALinkIsNeverFollowedNorKept) {
    for (const SwapCase c : {SwapCase{"keeping existing names", false}, SwapCase{"replacing", true}}) {
        SCOPED_TRACE(c.label);
        hookFolder = &dir.path();
        SetBeforeNamingHook(SwapHiddenFilesForLinks);
        NewFile file = Create();
        WriteThrough(file, "the real file");
        const bool named = file.Name("out", c.replace);
        const int error = errno;
        SetBeforeNamingHook(nullptr);
        // Only a name made without a hidden one gives nothing to swap.
        const bool swappable = Hidden() || c.replace;
        EXPECT_EQ(named, !swappable);
        if (named) EXPECT_EQ(ReadFile(dir / "out"), "the real file");
        else EXPECT_EQ(error, ECANCELED);
        EXPECT_EQ(ReadFile(dir / "victim"), kVictimText);
        const std::set<std::string> left = named ? std::set<std::string>{"out", "victim"} : std::set<std::string>{"victim"};
        EXPECT_EQ(Entries(dir.path()), left);
        fs::remove(dir / "out");
    }
}

TEST_P(NewFileTest, DescriptorInputReadsTheFileFromItsStartWhateverTheOffset) {
    const NewFile file = Create();
    WriteThrough(file, "from the very start");
    ASSERT_EQ(::lseek(file.Descriptor(), 0, SEEK_END), 19);
    DescriptorInput in(file.Descriptor());
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "from the very start");
}

INSTANTIATE_TEST_SUITE_P(BothWays, NewFileTest, ::testing::Values(NewFileMethod::Unnamed, NewFileMethod::HiddenName),
                         [](const auto& info) { return info.param == NewFileMethod::Unnamed ? "Unnamed" : "HiddenName"; });

TEST(OutputFolder, StaysTheFolderItOpenedWhenItsPathIsReplacedByALink) {
    ScratchDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "elsewhere");
    std::optional<OutputFolder> folder = OutputFolder::Open(dir / "real");
    ASSERT_TRUE(folder);
    fs::rename(dir / "real", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "real");
    std::optional<NewFile> file = NewFile::Create(*folder);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Name("out", false));
    EXPECT_TRUE(fs::exists(dir / "moved" / "out"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(folder->Holds("out"));
}

TEST(OutputFolder, AMissingFolderGivesNothingWithItsReason) {
    ScratchDir dir;
    EXPECT_FALSE(OutputFolder::Open(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace parcelon

// SPDX-License-Identifier: MIT
// TextModeFile: writes larger than one system write keep every byte and the stored offsets.
#include "app/TextModeFile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// Lines of 72 characters and a line feed, with a line feed as the last input byte of the first
// system write (whatever the kernel) and runs of line feeds, in one write of several blocks.
std::string Text(std::size_t length) {
    std::string text(length, 'x');
    for (std::size_t i = 72; i < length; i += 73) text[i] = '\n';
    for (std::size_t i = 0; i < 40; ++i) text[length / 2 + i] = '\n';
    return text;
}

std::string Stored(const std::string& text) {
    std::string stored;
    for (const char c : text) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return stored;
}

TEST(TextModeFile, LargeWriteIsStoredWholeWithCrLfAtTheSeekOffset) {
    ScratchDir dir;
    const std::string text = Text(3 * TextModeFile::LARGEST_STORED_BLOCK + 123);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        const std::string name = dir.File(kernel == KernelChoice::Fastest ? "fast" : "scalar");
        {
            TextModeFile file(name.c_str(), TextModeFile::Mode::CreateOrTruncate, kernel);
            file.Write(std::string_view("head\n"));
            file.Write(text);
            file.Seek(2);
            file.Write(std::string_view("\n"));
            EXPECT_EQ(file.Tell(), 4);
            ASSERT_FALSE(file.Failed());
        }
        EXPECT_EQ(ReadFile(name), "he\r\n\r\n" + Stored(text));
        {
            TextModeFile file(name.c_str(), TextModeFile::Mode::CreateKeep, kernel);
            EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(6 + Stored(text).size()));
        }
    }
}

}  // namespace
}  // namespace parcelon::test

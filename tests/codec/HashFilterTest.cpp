// SPDX-License-Identifier: MIT
// HashFilter: nothing passes until the end of input, then exactly the digest, once per message.
#include "parcelon/codec/HashFilter.h"

#include <gtest/gtest.h>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HexEncoder.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using testutil::TakeAll;

// Feeds HashFilter through PutByte, PutBytes and Finish, then checks what comes out behind it,
// either in a RecordingSink's log or through TakeAll. The CRC32 and the log are declared before
// the filter, since the filter and its sink use them until they are destroyed.
TEST(HashFilter, PassesOnlyTheDigestBeforeFinishingTheAttachment) {
    CRC32 crc;
    SinkLog log;
    HashFilter filter(crc, new RecordingSink(log));
    filter.PutByte('1');
    filter.PutBytes(reinterpret_cast<const byte*>("23456789"), 8);
    EXPECT_TRUE(log.calls.empty());
    filter.Finish();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"PutBytes 4", "Finish"}));
    // The CRC-32 of "123456789" is CBF43926, and the digest gives its least significant byte
    // first.
    EXPECT_EQ(log.bytes, (std::vector<byte>{0x26, 0x39, 0xF4, 0xCB}));
}

TEST(HashFilter, FinishWithoutInputEmitsZeroDigest) {
    CRC32 crc;
    HashFilter filter(crc);
    filter.Finish();
    // CRC-32 starts at all ones and is inverted at the end, so without input the two cancel to
    // zero.
    EXPECT_EQ(TakeAll(filter), std::string(4, '\0'));
}

TEST(HashFilter, EachEndInputDigestsTheInputSinceThePrevious) {
    CRC32 crc;
    HashFilter filter(crc);
    filter.PutBytes(reinterpret_cast<const byte*>("abc"), 3);
    filter.Finish();
    filter.PutBytes(reinterpret_cast<const byte*>("123456789"), 9);
    filter.Finish();
    // The first four bytes are 352441C2, the CRC of "abc" alone. If Finish did not restart the
    // module, the last four would cover "abc123456789" instead.
    EXPECT_EQ(TakeAll(filter), std::string("\xC2\x41\x24\x35" "\x26\x39\xF4\xCB", 8));
}

TEST(HashFilter, HexEncoderInFrontOfQueueGivesChecksumText) {
    CRC32 crc;
    HashFilter filter(crc, new HexEncoder);
    filter.PutBytes(reinterpret_cast<const byte*>("123456789"), 9);
    filter.Finish();
    EXPECT_EQ(TakeAll(filter), "2639F4CB");
}

TEST(HashFilter, DeletingTheFilterLeavesTheModule) {
    CRC32 crc;
    SinkLog log;
    {
        HashFilter filter(crc, new RecordingSink(log));
        // No Finish follows, so no digest is drawn and the module keeps its running state.
        filter.PutBytes(reinterpret_cast<const byte*>("1234"), 4);
    }
    EXPECT_EQ(log.destroyed, 1);
    byte digest[4];
    crc.HashAndEmit(digest, reinterpret_cast<const byte*>("56789"), 5);  // the module still holds "1234"
    EXPECT_EQ(std::vector<byte>(digest, digest + 4), (std::vector<byte>{0x26, 0x39, 0xF4, 0xCB}));
}

}  // namespace
}  // namespace parcelon

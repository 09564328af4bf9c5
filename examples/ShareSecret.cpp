// SPDX-License-Identifier: MIT
// Example: share a secret among 5 holders, any 3 of whom can rebuild it while 2 learn nothing, with
// random numbers from the operating system.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <parcelon/share/OsRandomSource.h>
#include <parcelon/share/ShareFork.h>
#include <parcelon/share/ShareJoin.h>
#include <parcelon/stream/ByteQueue.h>
#include <parcelon/stream/StreamSpans.h>

using parcelon::byte;

int main() {
    const std::string secret = "The combination is 31-41-59.";
    constexpr int needed = 3, holders = 5;

    // The fork borrows the random source, which must outlive it.
    parcelon::OsRandomSource random;
    parcelon::ShareFork fork(random, needed, holders);
    parcelon::PutAll(fork, secret);
    fork.Finish();
    std::vector<std::vector<byte>> shares;
    for (int i = 0; i < holders; ++i) {
        fork.SelectOutput(i);
        shares.push_back(parcelon::TakeAll(fork));
    }
    std::printf("%d shares of %zu bytes each\n", holders, shares[0].size());

    // Holders 5, 1 and 3 come together.
    parcelon::ShareJoin join(needed, new parcelon::ByteQueue);
    const int present[needed] = {4, 0, 2};
    for (int k = 0; k < needed; ++k) {
        std::unique_ptr<parcelon::Interface> endpoint = join.TakeInterface(k);
        parcelon::PutAll(*endpoint, shares[static_cast<std::size_t>(present[k])]);
        endpoint->Finish();
    }
    const std::string rebuilt = parcelon::TakeAllText(join);
    std::printf("rebuilt: %s\n", rebuilt.c_str());
    if (!join.Complete() || rebuilt != secret) return 1;

    // Two shares are too few: the join refuses them before writing anything.
    try {
        parcelon::ShareJoin tooFew(needed - 1, new parcelon::ByteQueue);
        for (int k = 0; k < needed - 1; ++k) {
            std::unique_ptr<parcelon::Interface> endpoint = tooFew.TakeInterface(k);
            parcelon::PutAll(*endpoint, shares[static_cast<std::size_t>(k)]);
            endpoint->Finish();
        }
        std::printf("two shares were not refused\n");
        return 1;
    } catch (const parcelon::JoinError& error) {
        std::printf("two shares are refused: %s\n", error.what());
    }
    return 0;
}

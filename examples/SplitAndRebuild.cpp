// SPDX-License-Identifier: MIT
// Example: split a buffer in memory into 7 pieces, any 4 of which rebuild it, and rebuild it from
// pieces 2, 3, 5 and 7 in a different order.
#include <cstdio>
#include <memory>
#include <vector>

#include <parcelon/share/ShareFork.h>
#include <parcelon/share/ShareJoin.h>
#include <parcelon/stream/ByteQueue.h>
#include <parcelon/stream/StreamSpans.h>

using parcelon::byte;

int main() {
    std::vector<byte> input(250000);  // longer than one 16-bit call: PutAll cuts it up
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<byte>(i % 251);

    // The fork owns an output queue per piece; Finish sends the stream's end into each.
    constexpr int needed = 4, total = 7;
    parcelon::ParcelonFork fork(needed, total);
    parcelon::PutAll(fork, input);
    fork.Finish();
    std::vector<std::vector<byte>> pieces;
    for (int i = 0; i < total; ++i) {
        fork.SelectOutput(i);  // the read side of a fork is its selected output
        pieces.push_back(parcelon::TakeAll(fork));
    }

    // The join owns its output queue; each endpoint taken is ours and goes at the end of the scope.
    parcelon::ParcelonJoin join(needed, new parcelon::ByteQueue);
    const int chosen[needed] = {6, 1, 4, 2};  // pieces 7, 2, 5 and 3
    for (int k = 0; k < needed; ++k) {
        std::unique_ptr<parcelon::Interface> endpoint = join.TakeInterface(k);
        parcelon::PutAll(*endpoint, pieces[static_cast<std::size_t>(chosen[k])]);
        endpoint->Finish();
    }
    const std::vector<byte> rebuilt = parcelon::TakeAll(join);

    std::printf("%zu bytes in %d pieces of %zu bytes; rebuilt %zu bytes from 4 of them\n", input.size(), total,
                pieces[0].size(), rebuilt.size());
    if (!join.Complete() || rebuilt != input) {
        std::printf("the rebuilt bytes differ from the input\n");
        return 1;
    }
    return 0;
}

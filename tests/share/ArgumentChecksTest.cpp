// SPDX-License-Identifier: MIT
// Bad arguments to the public constructors and calls: an exception that names the argument, never an abort.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/files/FileSink.h"
#include "parcelon/files/FileSource.h"
#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/Fork.h"
#include "parcelon/share/Join.h"
#include "parcelon/share/OsRandomSource.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/RowBatchDecoder.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon {
namespace {

// A table of calls with bad arguments is run through a single test, which demands the right
// exception type and a message that names the argument. The table pairs a deferred call with the
// exception kind and the message fragment expected from it, so a new refusal is tested by adding
// an entry. The two kinds match the two catch handlers of the test loop. A second test makes calls
// at the edge of the accepted ranges, so that a check grown too strict is noticed as well.
enum class Thrown { InvalidArgument, OutOfRange };

struct BadCall {
    // Printed as the trace of a failure and never compared, so it must be kept in step with the
    // lambda by hand.
    const char* what;
    // Deferred, so that the throw happens inside the test's try block and not while the table is
    // being built.
    std::function<void()> call;
    Thrown thrown;
    // Searched for as a substring: the message may hold more text before or after it, but a
    // reworded message breaks the entry.
    const char* named;  // part of the message: the call and the argument
};

// Real, non-null data for the entries whose fault lies elsewhere: with 0 points or a needed count
// of 0, the pointers cannot be what is refused. The length matches the count of 3 that some
// entries pass.
const word16 POSITIONS[] = {1, 2, 3};

// Builds the table on the first call and hands out the same one afterwards; the reference stays
// valid because the table is static.
const std::vector<BadCall>& BadCalls() {
    // Static, so the lambdas can name it without a capture and it is still there when they run,
    // after this function has returned.
    static OsRandomSource random;
    // The prefix of a fragment tells which check must answer. ParcelonFork(3, 0) expects "Fork: n
    // (outputs) is 0", although m = 3 exceeds n = 0 too, so n has to be judged before m.
    static const std::vector<BadCall> calls = {
        {"ParcelonFork(0, 3)", [] { ParcelonFork fork(0, 3); }, Thrown::InvalidArgument, "ParcelonFork: m (pieces needed, at most n) is 0"},
        {"ParcelonFork(-1, 3)", [] { ParcelonFork fork(-1, 3); }, Thrown::InvalidArgument, "ParcelonFork: m (pieces needed, at most n) is -1"},
        {"ParcelonFork(5, 3)", [] { ParcelonFork fork(5, 3); }, Thrown::InvalidArgument, "it must be 1 to 3"},
        {"ParcelonFork(3, 40000)", [] { ParcelonFork fork(3, 40000); }, Thrown::InvalidArgument, "Fork: n (outputs) is 40000"},
        {"ParcelonFork(3, 0)", [] { ParcelonFork fork(3, 0); }, Thrown::InvalidArgument, "Fork: n (outputs) is 0"},
        {"ParcelonFork(2, 2, null outputs)", [] { ParcelonFork fork(2, 2, nullptr); }, Thrown::InvalidArgument, "the array of outputs is null"},
        {"ParcelonFork(2, 2, a null output)",
         [] {
             // A valid queue comes first, so the expected "output 1" shows that outputs are
             // counted from 0.
             BufferedTransformation* outputs[] = {new ByteQueue, nullptr};
             ParcelonFork fork(2, 2, outputs);
         },
         Thrown::InvalidArgument, "output 1 of the array of outputs is null"},
        {"ParcelonFork(3, 2, outputs)",
         [] {
             BufferedTransformation* outputs[] = {new ByteQueue, new ByteQueue};  // deleted by the refused fork
             // Two outputs for n = 2 leave m = 3 as the sole fault. The lambda keeps no other
             // owner for the queues, so they would leak if a refused fork did not delete them.
             ParcelonFork fork(3, 2, outputs);
         },
         Thrown::InvalidArgument, "ParcelonFork: m (pieces needed, at most n) is 3"},
        {"ShareFork(random, 0, 3)", [] { ShareFork fork(random, 0, 3); }, Thrown::InvalidArgument, "ShareFork: m (pieces needed, at most n) is 0"},
        {"ShareFork(random, 4, 3)", [] { ShareFork fork(random, 4, 3); }, Thrown::InvalidArgument, "ShareFork: m (pieces needed, at most n) is 4"},
        {"Fork(-2)", [] { Fork fork(-2); }, Thrown::InvalidArgument, "Fork: n (outputs) is -2"},
        {"ParcelonJoin(0)", [] { ParcelonJoin join(0); }, Thrown::InvalidArgument, "Join: n (inputs) is 0"},
        {"ParcelonJoin(-1)", [] { ParcelonJoin join(-1); }, Thrown::InvalidArgument, "Join: n (inputs) is -1"},
        {"ShareJoin(0)", [] { ShareJoin join(0); }, Thrown::InvalidArgument, "Join: n (inputs) is 0"},
        {"ParcelonJoin(40000)", [] { ParcelonJoin join(40000); }, Thrown::InvalidArgument, "Join: n (inputs) is 40000"},
        {"Polynomial(-1)", [] { Polynomial p(-1); }, Thrown::InvalidArgument, "Polynomial: the degree is -1"},
        {"Polynomial(40000)", [] { Polynomial p(40000); }, Thrown::InvalidArgument, "Polynomial: the degree is 40000"},
        {"Polynomial(x, y, 0)", [] { Polynomial p(POSITIONS, POSITIONS, 0); }, Thrown::InvalidArgument, "Polynomial: n (points) is 0"},
        {"Polynomial(null, y, 2)", [] { Polynomial p(nullptr, POSITIONS, 2); }, Thrown::InvalidArgument, "Polynomial: the points x or y are null"},
        {"Polynomial(random, -3, 0)", [] { Polynomial p(random, -3, 0); }, Thrown::InvalidArgument, "Polynomial: the degree is -3"},
        {"Polynomial(2).Coefficient(3)", [] { static_cast<void>(Polynomial(2).Coefficient(3)); }, Thrown::OutOfRange, "Polynomial: coefficient 3 does not exist"},
        {"Polynomial(2).SetCoefficient(-1)", [] { Polynomial(2).SetCoefficient(-1, 0); }, Thrown::OutOfRange, "Polynomial: coefficient -1 does not exist"},
        {"FieldMatrix(0, 3)", [] { FieldMatrix m(0, 3); }, Thrown::InvalidArgument, "FieldMatrix: 0 rows by 3 columns"},
        {"FieldMatrix(3, 5000)", [] { FieldMatrix m(3, 5000); }, Thrown::InvalidArgument, "FieldMatrix: 3 rows by 5000 columns"},
        {"FieldMatrix::Set(2, 0)", [] { FieldMatrix(2, 2).Set(2, 0, 1); }, Thrown::OutOfRange, "FieldMatrix::Set: element (2, 0)"},
        {"FieldMatrix::Get(0, -1)", [] { static_cast<void>(FieldMatrix(2, 2).Get(0, -1)); }, Thrown::OutOfRange, "FieldMatrix::Get: element (0, -1)"},
        {"FieldMatrix::SetRow(5)", [] { const word32 row[2] = {1, 2}; FieldMatrix(2, 2).SetRow(5, row); }, Thrown::OutOfRange, "FieldMatrix::SetRow: element (5, 0)"},
        {"FieldMatrix::SetRow(short row)", [] { const word32 row[1] = {1}; FieldMatrix(2, 2).SetRow(0, row); }, Thrown::InvalidArgument, "1 values for a row of 2 columns"},
        {"RowBatchDecoder(0, ...)", [] { RowBatchDecoder d(0, POSITIONS, 3); }, Thrown::InvalidArgument, "RowBatchDecoder: needed must be at least 1"},
        {"RowBatchDecoder(2, ..., -1)", [] { RowBatchDecoder d(2, POSITIONS, -1); }, Thrown::InvalidArgument, "RowBatchDecoder: negative count"},
        {"RowBatchDecoder(2, null, 3)", [] { RowBatchDecoder d(2, nullptr, 3); }, Thrown::InvalidArgument, "RowBatchDecoder: the positions are null"},
        {"FileSource(null)", [] { FileSource source(static_cast<const char*>(nullptr), true); }, Thrown::InvalidArgument, "FileSource: the file name is null"},
        {"FileSink(null)", [] { FileSink sink(static_cast<const char*>(nullptr)); }, Thrown::InvalidArgument, "FileSink: the file name is null"},
        {"ByteQueue(0)", [] { ByteQueue q(0); }, Thrown::InvalidArgument, "ByteQueue: the node size"},
    };
    return calls;
}

// An exception of another type matches neither handler and leaves the loop, so the entries after
// it would not run.
TEST(ArgumentChecks, EveryBadArgumentThrowsAndNamesItself) {
    for (const BadCall& bad : BadCalls()) {
        // The checks below are shared by the whole table; without this trace a failure would not
        // tell which entry caused it.
        SCOPED_TRACE(bad.what);
        try {
            bad.call();
            // Reached when the call returns normally. The failure is non-fatal, so the loop goes
            // on to the next entry.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The handler shows what was thrown, this line what was expected: if Coefficient(3)
            // threw invalid_argument, it would land here and fail against OutOfRange.
            EXPECT_EQ(bad.thrown, Thrown::InvalidArgument) << e.what();
            EXPECT_NE(std::string(e.what()).find(bad.named), std::string::npos) << e.what();
        } catch (const std::out_of_range& e) {
            // Neither exception type derives from the other, so the order of the handlers does not
            // matter.
            EXPECT_EQ(bad.thrown, Thrown::OutOfRange) << e.what();
            EXPECT_NE(std::string(e.what()).find(bad.named), std::string::npos) << e.what();
        }
    }
}

// The edges of the accepted ranges stay accepted.
TEST(ArgumentChecks, TheLimitsThemselvesAreAccepted) {
    EXPECT_NO_THROW(ParcelonFork(1, 1));
    // m equal to n is the upper edge: 3 of 3 passes, while the table has 5 of 3 refused.
    EXPECT_NO_THROW(ParcelonFork(3, 3));
    EXPECT_NO_THROW(ParcelonJoin(1));
    // Degree 0 is a lone constant coefficient; the table refuses -1, the next value down.
    EXPECT_NO_THROW(Polynomial(0));
    // The smallest node size, one above the refused 0.
    EXPECT_NO_THROW(ByteQueue(1));
    EXPECT_NO_THROW(FieldMatrix(1, 1));
}

}  // namespace
}  // namespace parcelon

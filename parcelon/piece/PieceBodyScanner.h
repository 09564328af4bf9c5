// SPDX-License-Identifier: MIT
// PieceBodyScanner: the body of a piece, from the line after its header, as a series of events
// that tell its data lines, the lines that break the body's rules, and how the body ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// What the scanner met next in the body.
enum class BodyEventKind {
    FullLines,     // a run of full data lines, handed over in bulk into the caller's room
    Line,          // one data line that keeps the rules, not taken in bulk
    BadLine,       // one line that breaks them; the fault says how
    End,           // the end line
    MissingEnd,    // the text ended without an end line
    ReadError,     // the text could not be read on
    TextAfterEnd,  // a line follows the end line
    Finished,      // nothing follows the end line, or the body was over already
};

// Why a line breaks the rules, the first that applies.
enum class LineFault {
    None,
    TooLong,          // longer than the reader's bound
    NotBase64,        // not whole Base64 groups of at most a full line, padded only at the end
    AfterShortLine,   // a data line follows a short or padded one, which so was not the last
};

struct BodyEvent {
    BodyEventKind kind = BodyEventKind::Finished;
    std::string_view line;  // Line and BadLine: the line, valid until the next call on the scanner
    LineFault fault = LineFault::None;
    std::size_t lines = 0;  // FullLines: the number put into the room
};

// Where the caller wants full lines handed over in bulk: at most `lines` of them at out, each as its
// text and a line feed, or decoded into the FULL_LINE_DATA bytes it holds. No lines: one at a time.
struct FullLineRoom {
    enum class Form { Text, Data };
    byte* out = nullptr;
    std::size_t lines = 0;
    Form form = Form::Data;
};

// Reads the body of a piece from a reader that has passed its header, and tells it as events. The
// rules of a body are kept here alone: every data line but the last is a full one, the last may be
// shorter or padded, and the body ends in the end line with nothing after it. Full lines at the
// front of the reader's buffer are found and handed over by the bulk kernels straight from it,
// unless a short line came just before, when the next line must be judged on its own. The reader
// is borrowed.
class PieceBodyScanner {
public:
    explicit PieceBodyScanner(LineReader& reader, KernelChoice kernel = DefaultKernel())
        : reader(reader), kernel(kernel) {}

    // The next event of the body; full lines go into room while it has any.
    BodyEvent Next(FullLineRoom room = {});

private:
    std::size_t TakeFullLines(const FullLineRoom& room);
    BodyEvent JudgeLine(std::string_view line);
    BodyEvent AfterEnd();
    BodyEvent TextEnded();

    LineReader& reader;
    KernelChoice kernel;
    bool lastLineShort = false;
    enum class Stage { Body, EndSeen, Over } stage = Stage::Body;
};

}  // namespace parcelon

// SPDX-License-Identifier: MIT
// PieceBodyScanner: the rules of a piece's body, applied as its lines are read.
#include "parcelon/piece/PieceBodyScanner.h"

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon {
namespace {

// Turns the lines of a piece's body into events, one for each call of Next, which moves through
// three stages: in the body, just past the end line, and over. Within the body a run of full lines
// goes through a bulk kernel into the caller's room, and a line the kernel leaves is read and
// judged singly. Whether the last judged line was short carries over between calls and decides
// both the path and the verdict.
BodyEvent EventOf(BodyEventKind kind, std::string_view line = {}, LineFault fault = LineFault::None, std::size_t lines = 0) {
    BodyEvent event;
    event.kind = kind;
    event.line = line;
    event.fault = fault;
    event.lines = lines;
    return event;
}

}  // namespace

BodyEvent PieceBodyScanner::Next(FullLineRoom room) {
    if (stage == Stage::EndSeen) return AfterEnd();
    if (stage == Stage::Over) return {};
    // After a short line the kernels would take the next full line as a good one; it is not.
    if (room.lines != 0 && !lastLineShort) {
        // Zero taken does not mean the body has ended: the next line may be short, bad or the end
        // line, so it is read singly below.
        if (const std::size_t taken = TakeFullLines(room); taken != 0)
            return EventOf(BodyEventKind::FullLines, {}, LineFault::None, taken);
    }
    std::string_view line;
    if (!reader.Next(line)) return TextEnded();
    if (line == PIECE_END_LINE) {
        stage = Stage::EndSeen;
        return EventOf(BodyEventKind::End);
    }
    return JudgeLine(line);
}

std::size_t PieceBodyScanner::TakeFullLines(const FullLineRoom& room) {
    const std::string_view unread = reader.Unread(FULL_LINE_WITH_CRLF);
    const auto* text = reinterpret_cast<const byte*>(unread.data());
    std::size_t consumed = 0;
    // Either kernel takes only whole lines of BASE64_LINE_LENGTH alphabet characters.
    const std::size_t taken =
        room.form == FullLineRoom::Form::Data
            ? Kernels(kernel).decodeBase64TextLines(text, unread.size(), room.lines, room.out, consumed)
            : Kernels(kernel).gatherBase64Lines(text, unread.size(), room.lines, room.out, consumed);
    // The kernel reads the buffer without moving the reader, so without this step the same lines
    // would come again.
    if (taken != 0) reader.SkipLines(consumed, taken);
    return taken;
}

BodyEvent PieceBodyScanner::JudgeLine(std::string_view line) {
    LineFault fault = LineFault::None;
    if (reader.LastTooLong())
        fault = LineFault::TooLong;
    else if (!IsWellFormedDataLine(line))
        fault = LineFault::NotBase64;
    else if (lastLineShort)
        fault = LineFault::AfterShortLine;
    // Set only after the verdict, which needs the state the line before left. An unpadded
    // full-width line refused as AfterShortLine clears it, so bulk reading resumes.
    lastLineShort = line.size() != BASE64_LINE_LENGTH || line.back() == '=';
    return EventOf(fault == LineFault::None ? BodyEventKind::Line : BodyEventKind::BadLine, line, fault);
}

// The stage is set before reading, so a read error here is told once and later calls give
// Finished.
BodyEvent PieceBodyScanner::AfterEnd() {
    stage = Stage::Over;
    std::string_view line;
    if (reader.Next(line)) return EventOf(BodyEventKind::TextAfterEnd, line);
    return EventOf(reader.ReadError() ? BodyEventKind::ReadError : BodyEventKind::Finished);
}

BodyEvent PieceBodyScanner::TextEnded() {
    stage = Stage::Over;
    return EventOf(reader.ReadError() ? BodyEventKind::ReadError : BodyEventKind::MissingEnd);
}

}  // namespace parcelon

// ShareFork and ParcelonFork: the symbol stream and the two ways of spreading it over the pieces.
#include "share/ShareFork.h"

namespace parcelon {

ShareFork::ShareFork(RandomSource& random, int m, int n, BufferedTransformation* const* outputs)
    : Fork(n, outputs), random(&random), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

ShareFork::ShareFork(RandomSource& random, int m, int n)
    : Fork(n), random(&random), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

ShareFork::ShareFork(int m, int n, BufferedTransformation* const* outputs)
    : Fork(n, outputs), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

ShareFork::ShareFork(int m, int n) : Fork(n), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

void ShareFork::WriteStreamHeaders() {
    for (int i = 0; i < OutputCount(); ++i) {
        Output(i).PutWord(static_cast<word16>(threshold), true);
        Output(i).PutWord(static_cast<word16>(i + 1), true);
    }
}

void ShareFork::PutByte(byte b) {
    if (havePending) PutDataWord(static_cast<word16>(pendingByte << 8 | b));
    else pendingByte = b;
    havePending = !havePending;
}

void ShareFork::PutBytes(const byte* data, word16 length) {
    const byte* const end = data + length;
    if (havePending && data != end) {
        PutDataWord(static_cast<word16>(pendingByte << 8 | *data++));
        havePending = false;
    }
    for (; end - data >= 2; data += 2) PutDataWord(static_cast<word16>(data[0] << 8 | data[1]));
    if (data != end) {
        pendingByte = *data;
        havePending = true;
    }
}

void ShareFork::PutDataWord(word16 word) {
    if (word >= ESCAPE_SYMBOL) {
        ProcessSymbol(ESCAPE_SYMBOL);
        ProcessSymbol(static_cast<word16>(word - ESCAPE_SYMBOL));  // 0..15
    } else {
        ProcessSymbol(word);
    }
}

void ShareFork::EndInput() {
    ProcessSymbol(ESCAPE_SYMBOL);
    ProcessSymbol(havePending ? static_cast<word16>(ODD_END_SYMBOL + pendingByte) : EVEN_END_SYMBOL);
}

void ShareFork::ProcessSymbol(word16 symbol) {
    const Polynomial share(*random, threshold - 1, symbol);
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(share.Evaluate(static_cast<std::int16_t>(i + 1)), true);
}

ParcelonFork::ParcelonFork(int m, int n, BufferedTransformation* const* outputs)
    : ShareFork(m, n, outputs), group(m - 1) {}

ParcelonFork::ParcelonFork(int m, int n) : ShareFork(m, n), group(m - 1) {}

void ParcelonFork::EndInput() {
    ShareFork::EndInput();
    while (groupCount != 0) ProcessSymbol(0);
}

void ParcelonFork::ProcessSymbol(word16 symbol) {
    group.SetCoefficient(groupCount++, symbol);
    if (groupCount < Threshold()) return;
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(group.Evaluate(static_cast<std::int16_t>(i + 1)), true);
    groupCount = 0;
}

}  // namespace parcelon

// LineReader: bounded line reading over a C stream.
#include "app/LineReader.h"

namespace parcelon {

LineReader::LineReader(const std::string& fileName, std::size_t maxLine)
    : file(std::fopen(fileName.c_str(), "rbe")), maxLine(maxLine) {}

bool LineReader::Next(std::string& line) {
    line.clear();
    tooLong = hadLineEnd = false;
    if (!file) return false;
    int c;
    bool any = false;
    while ((c = getc_unlocked(file.get())) != EOF) {
        any = true;
        if (c == '\n') {
            hadLineEnd = true;
            break;
        }
        if (line.size() < maxLine + 1) line.push_back(static_cast<char>(c));  // one over, to tell a CR apart
        else tooLong = true;
    }
    if (c == EOF && std::ferror(file.get())) readError = true;
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > maxLine) {
        line.resize(maxLine);
        tooLong = true;
    }
    ++lineNumber;
    return true;
}

}  // namespace parcelon

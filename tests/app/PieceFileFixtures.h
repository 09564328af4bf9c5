// SPDX-License-Identifier: MIT
// Known-answer piece files: the two pieces of the nine bytes 123456789 split with the defaults.
#pragma once

#include <string>

namespace parcelon::test {

inline std::string NinesPiece(int number, const std::string& dataLine, const std::string& pieceCrc) {
    return "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n"
           "FILENAME: notes.txt\r\n"
           "PIECENO: " + std::to_string(number) + " NEEDED: 1 TOTAL: 2 ENCODING: BASE64\r\n"
           "FILECRC: 2639F4CB PIECECRC: " + pieceCrc + "\r\n" + dataLine + "\r\n"
           "< END OF PARCELON PIECE >\r\n";
}

inline const std::string kNotesPiece1 = NinesPiece(1, "AAEAATEyMzQ1Njc4//CAOQ==", "F86328A6");
inline const std::string kNotesPiece2 = NinesPiece(2, "AAEAAjEyMzQ1Njc4//CAOQ==", "360FE21B");

}  // namespace parcelon::test

// SPDX-License-Identifier: MIT
// Entry point of the unparcelon program.
#include <clocale>

#include "app/UnparcelonCommand.h"

int main(int argc, char** argv) {
    // The messages of the C library, getopt_long's among them, follow the user's locale. Nothing
    // in unparcelon depends on the locale otherwise: the C++ streams keep the classic one.
    std::setlocale(LC_ALL, "");
    return parcelon::UnparcelonMain(argc, argv);
}

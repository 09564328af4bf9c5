// SPDX-License-Identifier: MIT
// Entry point of the unparcelon program.
#include "parcelon/app/UnparcelonCommand.h"

int main(int argc, char** argv) { return parcelon::UnparcelonMain(argc, argv); }

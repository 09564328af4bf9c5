// SPDX-License-Identifier: MIT
// Entry point of the parcelon program.
#include "app/CommandLine.h"

int main(int argc, char** argv) { return parcelon::ParcelonMain(argc, argv); }

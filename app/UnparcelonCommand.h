// SPDX-License-Identifier: MIT
// The unparcelon command line: options, the checks of every named piece and one rebuild per file.
#pragma once

namespace parcelon {

// Exit statuses a script can rely on.
enum UnparcelonStatus {
    UNPARCELON_OK = 0,              // every file found was rebuilt (with -t: verified)
    UNPARCELON_USAGE = 1,           // invalid options, or no piece named
    UNPARCELON_CANNOT_REBUILD = 2,  // too few good pieces, damage beyond repair, or a FILECRC mismatch
    UNPARCELON_CANNOT_WRITE = 3,    // output exists without -f (with --restore: and differs), unsafe name, or
                                    // the output or a restored piece cannot be written
    UNPARCELON_NO_PIECES = 4,       // none of the named files is a piece
    UNPARCELON_UNREADABLE = 5,      // a named file could not be opened or read
};

// Of two statuses, the one a run ends with: the first in the order 1, 3, 2, 5, 4, then 0.
int MoreSevereStatus(int a, int b);

int UnparcelonMain(int argc, char** argv);

}  // namespace parcelon

// SPDX-License-Identifier: MIT
// RestorePieces: writing again the pieces of a rebuilt file that were missing, rejected or changed.
#pragma once

#include "app/FileOutcome.h"
#include "app/PieceFolders.h"
#include "parcelon/piece/PieceGroups.h"
#include "app/RunReport.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// Writes again the pieces of the group that were missing, rejected or changed, from the verified
// file, read through its descriptor (borrowed): never through its name, which anyone who can write
// the folder could have replaced since. Missing and rejected pieces go into the folder of the first
// named piece; a good piece not byte for byte as parcelon writes it is written over its own file
// when that held nothing else, or else beside it when its name is free there; a file at a piece's
// name that was not found to be that piece of this file is left alone with an error. Every piece
// goes through the folder of its target among folders, opened at the start of the run, and is
// flushed to the disk before it gets its name; the folders are flushed after. Says what it does
// in report; the pieces written and the errors go into the outcome. False when a piece could not
// be restored. The pieces are made on the pool's threads (borrowed) when there is one.
bool RestorePieces(const PieceGroup& group, int rebuilt, const PieceFolders& folders, FileOutcome& outcome,
                   RunReport& report, WorkerPool* pool = nullptr);

}  // namespace parcelon

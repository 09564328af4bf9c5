// SPDX-License-Identifier: MIT
// ScanReader: the scans among the named files read through OCR, page by page, on the run's threads
// (each by unparcelon-ocr, see OcrHelper), each page's text then searched for pieces as a document is.
#pragma once

#include <vector>

#include "app/CollectPieces.h"
#include "app/RunReport.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// Whether this build reads scans: it was built with tesseract, leptonica and poppler-cpp, and its
// unparcelon-ocr is in its place.
bool CanReadScans();

// Puts in the place of every scan among files (a NamedFile marked with its ScanKind) one file for
// each of its pages, in page order, holding the pieces found in the page's text: a PDF page's text
// layer where it has one, else what OCR reads on its image; a piece whose lines go on to the next
// page (of the scan, or of the next scan named) is read whole there (JoinPiecesAcrossPages), and a
// page that only went on with it is left out. The lines of print forms are left in
// the pages, for ReadSpreadPrintForms to read with the run's other pages. A scan that cannot be decoded is read
// as any other file is, and said to be no scan that can be read when that finds no piece. A page
// that cannot be read is reported as unreadable. Without OCR in this build (or its helper), a scan
// is read as text, and skipped with a reason that says so. The pages are read on the pool's threads (borrowed), with the progress
// line of report drawn meanwhile.
void ReadScans(std::vector<NamedFile>& files, WorkerPool* pool, RunReport& report);

}  // namespace parcelon

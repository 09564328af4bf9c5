// SPDX-License-Identifier: MIT
// PrintFormOutput: the PDF that --print writes, made without a name and named only once complete.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/PrintFormPdf.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/piece/PieceHeader.h"

namespace parcelon {

class RunReport;

// The print forms of the verified files of a run, drawn into a new file in the PDF's folder that
// gets its name only when the document is complete: never a half-written PDF at the name, and a
// link at the name is replaced (with force), never followed. Owns the folder, the file and the PDF.
class PrintFormOutput {
public:
    // Nothing, error saying why, when the folder cannot be written, the name is taken and force is
    // not given, or this build cannot write PDF.
    static std::unique_ptr<PrintFormOutput> Open(const std::filesystem::path& target, bool force, std::string& error);

    // Adds the print form of every piece of the verified file that the open descriptor (borrowed)
    // holds, all `total` of them. False, with the reason in error, when it cannot.
    bool AddFile(const PieceHeader& header, int rebuilt, RunReport& report, std::string& error);
    // Ends the document and gives it its name; false, with the reason in error, when it cannot.
    // Nothing is written when no file was added.
    bool Finish(std::string& error);
    bool Empty() const { return pdf->Pages() == 0; }
    const std::filesystem::path& Target() const { return target; }

private:
    PrintFormOutput(std::filesystem::path target, bool force, OutputFolder folder, NewFile file);

    std::filesystem::path target;
    bool force;
    OutputFolder folder;
    NewFile file;
    std::unique_ptr<PrintFormPdf> pdf;
};

}  // namespace parcelon

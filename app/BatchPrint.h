#pragma once
// What `print` and `preview` of tagsmith-batch share: the options of a print job, the request and
// the target they name, and the system printer module.

#include <array>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/PrintDispatch.h"
#include "engine/Records.h"
#include "engine/Status.h"
#include "qtprint/SystemPrinterModule.h"

namespace tagsmith::batch {

struct PrintOptions {
    std::array<std::string, kLineCount> lines;
    std::string across = kNewLabelsAcross;
    std::string separation = kNewSeparation;
    std::string width = kNewLabelWidth;
    std::string passes = kNewHeadPasses;
    std::string controls;
    std::string pageWidth = kNewPageWidth;
    std::string first = "1";
    std::string last;
    std::string serials;
    std::string output;
    std::string port;
    std::string codePage;
    std::string label;
    std::string database;
    bool spooler = false;
    std::string printer;
    std::string pdf;
    std::array<std::string, kLineCount> fonts;
    std::array<std::string, kLineCount> barcodes;
    std::string portTimeout;
    bool reprint = false;   // print serials the journal holds
    bool noJournal = false; // print when the catalogue cannot record the job

    // Options given on the command line, so that only those override a stored design.
    std::array<CLI::Option*, kLineCount> lineOptions{};
    CLI::Option* acrossOption = nullptr;
    CLI::Option* separationOption = nullptr;
    CLI::Option* widthOption = nullptr;
    CLI::Option* passesOption = nullptr;
    CLI::Option* controlsOption = nullptr;
    CLI::Option* pageWidthOption = nullptr;
    CLI::Option* firstOption = nullptr;
    CLI::Option* lastOption = nullptr;
    CLI::Option* serialsOption = nullptr;
    CLI::Option* outputOption = nullptr;
    CLI::Option* portOption = nullptr;
    CLI::Option* codePageOption = nullptr;
    CLI::Option* labelOption = nullptr;
    CLI::Option* printerOption = nullptr;
    CLI::Option* pdfOption = nullptr;
    std::array<CLI::Option*, kLineCount> fontOptions{};
    std::array<CLI::Option*, kLineCount> barcodeOptions{};
    CLI::Option* portTimeoutOption = nullptr;
};
// Adds the options of a print job to `command` (print, and preview, which takes the same).
void addPrintOptions(CLI::App* command, const std::shared_ptr<PrintOptions>& options);

// The request the options ask for, checked as the window's Print checks it.
Status buildRequest(const PrintOptions& options, CheckedJob& job);
// Where the job goes: the target options over the settings of LabelsPos.ini in the current
// directory (printTarget); the settings file's warnings go to stderr.
Status printTargetOf(const PrintOptions& options, const CheckedJob& job, PrintTarget& target);

// Loads the system printer module (qtprint/SystemPrinterModule.h): beside the program in the
// build folder, in the library folder once installed.
Status loadSystemPrinter(std::unique_ptr<SystemPrinterSession>& session);

} // namespace tagsmith::batch

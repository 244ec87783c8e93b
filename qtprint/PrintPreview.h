#pragma once
// The pages a print job would produce, made one at a time when they are shown, for both paths:
// the direct path as the impact printer puts its byte stream on continuous paper, the spooled
// path as the spooled job paints it for the system printer.

#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"
#include "engine/Status.h"

class QPainter;
class QRectF;

namespace tagsmith::qtprint {

class PrintPreview {
public:
    // The pages of a checked job on the path it names, going to `target` (the direct path's code
    // page, the spooled path's printer). Needs a QGuiApplication. Nothing is printed and no file
    // is written.
    static Status open(const CheckedJob& job, const PrintTarget& target,
                       std::unique_ptr<PrintPreview>& preview);
    virtual ~PrintPreview() = default;

    // The number of pages, when it is known without making them.
    virtual std::optional<std::uint64_t> pageCount() const = 0;
    // Makes page `index` (from 0) the current page; a page past the end is an error that names
    // how many pages there are.
    virtual Status load(std::uint64_t index) = 0;
    // The whole sheet of the current page, in inches.
    virtual QSizeF paperInches() const = 0;
    // Draws the current page so that the sheet fills `paper`.
    virtual void paint(QPainter& painter, const QRectF& paper) const = 0;

    // Writes page `index` as a PNG image of `dpi` dots per inch; the file is replaced whole or
    // not at all.
    Status writePng(std::uint64_t index, int dpi, const QString& path);
};

// tagsmith-batch preview: makes page `index` of the job (an error past its end), writes it as a
// PNG of `dpi` dots per inch into `pngPath` (a file name as the file system takes it) unless that
// is empty, and gives the number of pages when it is known.
Status previewPage(const CheckedJob& job, const PrintTarget& target, std::uint64_t index, int dpi,
                   const std::string& pngPath, std::optional<std::uint64_t>& pageCount);

// "Page 3 of 166,667", or "Page 3" when the count is not known.
QString pageCaption(std::uint64_t index, std::optional<std::uint64_t> count);

} // namespace tagsmith::qtprint

#pragma once
// The system printer behind the spooled job: QPrinter and QPainter, one line at a time, each in
// its own font, a new page when the next line does not fit.
//
// The document is drawn into a private PDF file (Qt's PDF writer, on the page layout and
// resolution of the QPrinter) and handed over only when it is complete and on the disk: a PDF
// target gets it by a rename over its name, a CUPS printer gets it as a print job. So a
// cancelled or failed job reaches no printer and leaves an older PDF of that name as it was.
// (QPrinter's own PDF and CUPS engines cannot promise that: abort() ends the document and sends
// it anyway, and a write that fails is not reported.)

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <memory>
#include <string>

#include "engine/LinePrinter.h"

class QPaintDevice;
class QPdfWriter;
class QPrinter;

namespace tagsmith::qtprint {

class DrawingFile;
class PageRecorder;

class SystemPrinter : public LinePrinter {
public:
    // `printerSetting` is the Printer setting of LabelsPos.ini: empty for the system's default
    // printer, "pdf:PATH" to print into a PDF file, otherwise a CUPS printer name. A printer
    // that does not exist is an error naming it. Needs a QGuiApplication; the printer may then
    // be used on another thread than the one that opened it.
    static Status open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer);
    // The page format (paper, margins) and resolution of the printer `printerSetting` names,
    // found as `open` finds the printer; nothing is printed or written.
    // `printerName` gets the printer's name as messages give it.
    static Status pageFormat(const std::string& printerSetting, QPageLayout& layout, int& resolution,
                             std::string& printerName);
    // A printer that paints every line onto `recorder` (made with the page format of the printer
    // the job would go to) through the very calls that print it; nothing reaches a printer.
    // `printerName` is the printer the preview stands for, named in its messages.
    static std::unique_ptr<SystemPrinter> onRecorder(PageRecorder& recorder, const std::string& printerName);
    ~SystemPrinter() override;
    SystemPrinter(const SystemPrinter&) = delete;
    SystemPrinter& operator=(const SystemPrinter&) = delete;

    void setFontName(const std::string& name) override;
    void setFontBold(bool bold) override;
    void setFontItalic(bool italic) override;
    void setFontSize(float points) override;
    std::uint64_t charactersThatFit(const std::string& text, const LineFont& font) override;
    Status printLine(const std::string& text) override;
    Status printBarcodes(const std::vector<BarcodeCell>& cells) override;
    Status checkBarcode(const BarcodeCell& cell) override;
    Status endDocument() override;
    void abortDocument() override;

    // The printer as the operator named it, for messages.
    const std::string& description() const { return description_; }

    // Rows of labels are kept whole on a page (see LinePrinter, PageFlow); heights in dots.
    double textLineHeight() override;
    double barcodeLineHeight(const std::vector<BarcodeCell>& cells) override;
    PageHeight pageHeight() override;
    Status beginRow(const std::vector<LineShape>& lines) override;

private:
    SystemPrinter(std::unique_ptr<QPrinter> printer, std::string description, QString pdfPath, QString queue);
    SystemPrinter(PageRecorder& recorder, const std::string& printerName);
    // "on the printer 'NAME'", or "in the preview for the printer 'NAME'".
    std::string where() const;
    qreal pageDots() const;
    // Starts the next page when `placed` asks for it.
    Status turnPage(const PageFlow::Placed& placed);
    QPaintDevice* device() const;
    int resolution() const;
    QRect paintRect() const;
    bool newPage();
    Status begin();
    void discard();
    Status ready();
    // Measures the current font on the printer (the painter need not be active yet).
    void measure();
    // Where a cell starts and how wide it is, in whole dots.
    struct CellDots {
        qreal left;
        qreal width;
    };
    CellDots cellDots(const BarcodeCell& cell) const;
    // Dots per module of a symbol in a cell: 0 when even one dot per module does not fit.
    static int moduleDots(const BarcodeSymbol& symbol, const CellDots& dots);

    std::unique_ptr<QPrinter> printer_; // null when painting onto a recorder; measures and lays out
    std::unique_ptr<DrawingFile> drawingFile_;
    std::unique_ptr<QPdfWriter> writer_; // draws the document into drawingFile_
    PageRecorder* recorder_ = nullptr;
    std::string description_;
    QString pdfPath_;   // the PDF file to write, empty when printing on a CUPS printer
    QString pdfTarget_; // pdfPath_ through any symbolic links: the file that is replaced
    QString queue_;     // the CUPS printer, empty when printing into a PDF file
    QString drawing_;   // the private PDF file the document is drawn into
    QPainter painter_;
    QFont font_;
    std::string fontName_; // the family font_ was given, as the job names it
    // The font the painter holds, and the font measured: most lines keep the font of the line
    // before.
    QFont paintedFont_;
    bool painted_ = false;
    QFont measuredFont_;
    qreal lineSpacing_ = 0;
    qreal ascent_ = 0;
    qreal characterWidth_ = 0;
    bool measured_ = false;
    PageFlow flow_;      // where the next line starts, in device pixels from the top of the page
    QList<QRectF> bars_; // the bars of one barcode line, drawn in one call
    bool begun_ = false;
    bool failed_ = false;
};

} // namespace tagsmith::qtprint

#pragma once
// The system printer behind the spooled job: QPrinter and QPainter, one line at a time, each in
// its own font, a new page when the next line does not fit.

#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <memory>
#include <string>

#include "engine/LinePrinter.h"

class QPaintDevice;
class QPrinter;

namespace tagsmith::ui {

class PageRecorder;

class SystemPrinter : public LinePrinter {
public:
    // `printerSetting` is the Printer setting of LabelsPos.ini: empty for the system's default
    // printer, "pdf:PATH" to print into a PDF file, otherwise a CUPS printer name. A printer
    // that does not exist is an error naming it. Needs a QGuiApplication.
    static Status open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer);
    // The page format (paper, margins) and resolution of the printer `printerSetting` names,
    // found as `open` finds the printer; nothing is printed or written.
    static Status pageFormat(const std::string& printerSetting, QPageLayout& layout, int& resolution);
    // A printer that paints every line onto `recorder` (made with the page format of the printer
    // the job would go to) through the very calls that print it; nothing reaches a printer.
    static std::unique_ptr<SystemPrinter> onRecorder(PageRecorder& recorder);
    ~SystemPrinter() override;
    SystemPrinter(const SystemPrinter&) = delete;
    SystemPrinter& operator=(const SystemPrinter&) = delete;

    void setFontName(const std::string& name) override;
    void setFontBold(bool bold) override;
    void setFontItalic(bool italic) override;
    void setFontSize(float points) override;
    Status printLine(const std::string& text) override;
    Status endDocument() override;

    // The printer as the operator named it, for messages.
    const std::string& description() const { return description_; }

    // The height a line takes in the font the setters above chose; the height of the printable
    // area; and whether a line of `height` starting at `top` goes onto a new page. A preview
    // finds where pages start with these, without drawing the pages before.
    qreal lineHeight();
    qreal pageHeight() const;
    static bool startsNewPage(qreal top, qreal height, qreal pageHeight);

private:
    SystemPrinter(std::unique_ptr<QPrinter> printer, std::string description, QString pdfPath);
    explicit SystemPrinter(PageRecorder& recorder);
    Status begin();
    QPaintDevice* device() const;
    bool newPage();
    void measure();

    std::unique_ptr<QPrinter> printer_;
    PageRecorder* recorder_ = nullptr;
    std::string description_;
    QString pdfPath_; // empty unless printing into a PDF file
    QPainter painter_;
    QFont font_;
    // The font the painter holds and its measures: most lines keep the font of the line before.
    QFont paintedFont_;
    qreal lineSpacing_ = 0;
    qreal ascent_ = 0;
    bool measured_ = false;
    qreal pageHeight_ = 0;
    qreal top_ = 0; // where the next line starts, in device pixels from the top of the page
    bool begun_ = false;
    bool failed_ = false;
};

} // namespace tagsmith::ui

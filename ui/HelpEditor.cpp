#include "ui/HelpEditor.h"

#include <QDir>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <filesystem>
#include <system_error>

#include "store/TextFile.h"

namespace tagsmith::ui {

QString savedTimeText(const QTime& time)
{
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

HelpEditor::HelpEditor(QString folder, QWidget* parent)
    : HelpWindowBase(std::move(folder), parent), clock_([] { return QTime::currentTime(); })
{
    setObjectName(QStringLiteral("LabelsHelpEdit"));
    setWindowTitle(QStringLiteral("Help Edit"));
    setWindowFlags(Qt::Window);
    resize(708, 344);

    // No layout: the controls keep their place and size when the window is resized.
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("TextDisplay"));
    text_->setGeometry(16, 16, 681, 289);
    text_->setFont(helpTextFont());
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("cmdSave"));
    save_->setGeometry(16, 312, 97, 25);
    connect(save_, &QPushButton::clicked, this, &HelpEditor::save);
    // Nothing to save before the file has been loaded.
    save_->setEnabled(false);

    // "Save" is the window's cancel button: Escape presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, save_, &QPushButton::click);

    currentFile_ = new QLabel(this);
    currentFile_->setObjectName(QStringLiteral("lblCurrentFile"));
    currentFile_->hide();
}

void HelpEditor::setClock(std::function<QTime()> clock)
{
    clock_ = std::move(clock);
}

void HelpEditor::reload()
{
    currentFile_->setText(QString::fromUtf8(kHelpFileName));
    setWindowTitle(QStringLiteral("Help Edit  ") + currentFile_->text());

    const std::string path = helpFilePath().toStdString();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kHelpEditLimitBytes) {
        // The text box keeps what it held, and a save must not put that in place of a file that
        // was never opened.
        save_->setEnabled(false);
        tell(QStringLiteral("The file is too large to open."));
        return;
    }

    TextFileContent content;
    if (Status read = readTextFile(path, content); !read) {
        save_->setEnabled(false);
        tell(QString::fromStdString(read.message()));
        return;
    }
    // A missing or empty file opens empty, so that "Save" writes it.
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(content.lines.size()));
    for (const std::string& line : content.lines)
        lines.append(QString::fromStdString(line));
    text_->setPlainText(lines.join(QLatin1Char('\n')));
    save_->setEnabled(true);
}

void HelpEditor::save()
{
    if (!save_->isEnabled())
        return;
    // The raw text keeps no-break spaces, which toPlainText() would turn into plain ones.
    QString text = text_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");

    const QString fileName =
        currentFile_->text().isEmpty() ? QString::fromUtf8(kHelpFileName) : currentFile_->text();
    const QString path = QDir(folder()).filePath(fileName);
    if (Status written = writeTextFileAtomically(path.toStdString(), text.toStdString()); !written) {
        tell(QStringLiteral("The help text was not saved. ") + QString::fromStdString(written.message()));
        return;
    }
    setWindowTitle(QStringLiteral("Help Edit ") + fileName + QStringLiteral(" - Saved ") +
                   savedTimeText(clock_()));
}

} // namespace tagsmith::ui

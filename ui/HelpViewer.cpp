/*
 * Shows the help file one line per list entry in a fixed-size window, under an "Edit Help" caption
 * that emits editHelpRequested when clicked. The reload that HelpWindowBase runs on activation
 * empties the list, then fills it again. When the file is unreadable, missing or empty, the list
 * stays empty and a message says why.
 */
#include "ui/HelpViewer.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QPalette>

#include "store/TextFile.h"

namespace tagsmith::ui {

HelpViewer::HelpViewer(QString folder, QWidget* parent) : HelpWindowBase(std::move(folder), parent)
{
    setObjectName(QStringLiteral("LabelsHelp"));
    setWindowTitle(QStringLiteral("Labels Help"));
    // Only a title and a close button are kept, and the fixed size cannot be changed by dragging.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(658, 367);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstHelp"));
    list_->setGeometry(16, 32, 625, 303);
    list_->setFont(helpTextFont());

    auto* editHelp = new ClickableCaption(QStringLiteral("Edit Help"), this);
    editHelp->setObjectName(QStringLiteral("EditHelp"));
    editHelp->setGeometry(16, 344, 57, 17);
    editHelp->setFont(helpCaptionFont());
    editHelp->setCursor(Qt::PointingHandCursor);
    // Qt knows no colour of window borders; the highlight of the active colour group is what the
    // styles draw an active frame with.
    QPalette palette = editHelp->palette();
    palette.setColor(QPalette::Window,
                     QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::WindowText, Qt::white);
    editHelp->setPalette(palette);
    editHelp->setAutoFillBackground(true);
    // The caption's click is forwarded as this window's own signal, which the code that opened the
    // viewer connects to the editor.
    connect(editHelp, &ClickableCaption::clicked, this, &HelpViewer::editHelpRequested);
}

void HelpViewer::reload()
{
    // Cleared first so that a failed read shows an empty list rather than the lines from the
    // previous reload.
    list_->clear();
    const QString path = helpFilePath();
    TextFileContent content;
    if (Status read = readTextFile(path.toStdString(), content); !read) {
        tell(QString::fromStdString(read.message()));
        return;
    }
    // A successful read can still report a file that is absent; this case and an empty file each
    // get their own message naming the path.
    if (!content.exists) {
        tell(QStringLiteral("The help file %1 does not exist. Click \"Edit Help\" to write it.").arg(path));
        return;
    }
    if (content.lines.empty()) {
        tell(QStringLiteral("The help file %1 is empty. Click \"Edit Help\" to write it.").arg(path));
        return;
    }
    // The lines are added exactly as read, each as one list entry.
    for (const std::string& line : content.lines)
        list_->addItem(QString::fromStdString(line));
}

} // namespace tagsmith::ui

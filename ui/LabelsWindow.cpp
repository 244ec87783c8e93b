#include "ui/LabelsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Barcode.h"
#include "engine/Numbers.h"
#include "engine/PrintDispatch.h"
#include "store/LabelIdentity.h"
#include "ui/Fonts.h"
#include "ui/HelpWindows.h"
#include "ui/PreviewWindow.h"
#include "ui/PrintPreview.h"
#include "ui/PrintProgress.h"
#include "ui/SystemPrinter.h"

namespace tagsmith::ui {
namespace {

const QString kTitle = QStringLiteral("Tagsmith");
const QString kSerialShapeMessage = QStringLiteral("Last 3 Digets Must be Numeric");
const QString kNeedsLabelIdMessage =
    QStringLiteral("Nothing was stored: a label design needs a Label ID. Choose Add Find to give it one.");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

bool readsAsNumber(const QString& text)
{
    return readNumber(utf8(text)).has_value();
}

// The numeric fields and what replaces a text that does not read as a number.
struct NumericCheck {
    const char* field;
    const char* fallback;
    const char* message;
};

constexpr NumericCheck kNumericChecks[] = {
    {"txtFontSize", "8", "Non Numeric data entered 8 Used"},
    {"txtLabelsAcross", "1", "Non Numeric data entered 1 Used"},
    {"txtPrintHeadPasses", "1", "Non Numeric data entered 1 Used"},
    {"txtPageWidth", "80", "Non Numeric data entered 80 Used"},
    {"txtLabelSeparation", "0", "Non Numeric data entered Zero Used"},
    {"txtLabelWidth", "40", "Non Numeric data entered 40 Used"},
};

const NumericCheck* numericCheckFor(const QString& objectName)
{
    for (const NumericCheck& check : kNumericChecks) {
        if (objectName == QLatin1String(check.field))
            return &check;
    }
    return nullptr;
}

// A check box whose caption stands left of the box, wrapped when it needs two lines, as the
// window's two boxes show it. A click anywhere on it toggles between checked and unchecked, also
// from the greyed state that only LabelDetail.ini can set.
class CaptionCheckBox : public QCheckBox {
public:
    CaptionCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

    static constexpr int kSpacing = 4;

    int indicatorWidth() const { return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this); }

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int boxWidth = indicatorWidth();
        const int boxHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
        QStyleOptionButton box = option;
        box.rect = QRect(width() - boxWidth, (height() - boxHeight) / 2, boxWidth, boxHeight);
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

        const QRect captionArea(0, 0, width() - boxWidth - kSpacing, height());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        painter.drawItemText(captionArea, flags, palette(), isEnabled(), text(), QPalette::WindowText);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = fontMetrics().boundingRect(captionArea, flags, text()).adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

// The line's "Print as" choice, in the font chooser's own dialog beside the font: text, or one of
// the barcodes of the spooled path. A symbology this program does not know (stored by a later
// one) stays selectable, so that choosing a font does not lose it.
QComboBox* addPrintAsChoice(QFontDialog& chooser, const std::string& current)
{
    auto* row = new QWidget(&chooser);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Print as"), row);
    caption->setObjectName(QStringLiteral("lblPrintAs"));
    auto* choice = new QComboBox(row);
    choice->setObjectName(QStringLiteral("cboPrintAs"));
    caption->setBuddy(choice);
    for (const SymbologyName& name : kSymbologies) {
        const QString key = name.symbology == Symbology::Text ? QString() : QString::fromUtf8(name.key);
        choice->addItem(QString::fromUtf8(name.title), key);
    }
    const std::optional<Symbology> symbology = symbologyFromKey(current);
    if (!symbology)
        choice->addItem(qs(current), qs(current));
    const QString stored = symbology && *symbology == Symbology::Text
                               ? QString()
                               : (symbology ? QString::fromUtf8(symbologyName(*symbology).key) : qs(current));
    choice->setCurrentIndex(std::max(0, choice->findData(stored)));
    choice->setToolTip(QStringLiteral("On the system printer the line prints as text or as a barcode of its "
                                      "text; the printer port always prints text"));
    rowLayout->addWidget(caption);
    rowLayout->addWidget(choice, 1);
    // Above the dialog's buttons, across its width.
    if (auto* grid = qobject_cast<QGridLayout*>(chooser.layout()))
        grid->addWidget(row, grid->rowCount() - 2, 0, 1, grid->columnCount());
    else
        chooser.layout()->addWidget(row);
    return choice;
}

// Qt's font chooser takes whole point sizes only: its size field refuses the point of '10.5'
// (typing it gives 105) and its own reading of the field is a whole number. The field is made
// to take halves and tenths, and the chosen size is put into the sample font, which is what the
// chooser returns.
void acceptFractionalSizes(QFontDialog& chooser)
{
    QLineEdit* sizeField = nullptr;
    QLineEdit* sample = nullptr;
    for (QLineEdit* edit : chooser.findChildren<QLineEdit*>()) {
        if (edit->objectName() == QLatin1String("qt_fontDialog_sampleEdit"))
            sample = edit;
        else if (!edit->isReadOnly() && edit->validator() != nullptr)
            sizeField = edit;
    }
    if (!sizeField || !sample)
        return;
    sizeField->setObjectName(QStringLiteral("fontChooserSize"));
    // A comma is taken as the point, as a German operator may type it.
    sizeField->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}([.,][0-9]?)?")), sizeField));

    auto typedSize = std::make_shared<double>(0.0);
    const auto applyTypedSize = [sample, typedSize] {
        if (*typedSize <= 0)
            return;
        QFont font = sample->font();
        if (font.pointSizeF() != *typedSize) {
            font.setPointSizeF(*typedSize);
            sample->setFont(font);
        }
    };
    QObject::connect(sizeField, &QLineEdit::textChanged, &chooser, [sizeField, typedSize, applyTypedSize] {
        QString text = sizeField->text();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const std::optional<double> size = readNumber(text.toStdString());
        *typedSize = size && *size > 0 ? *size : 0.0;
        applyTypedSize();
    });
    // Picking another family or style makes the chooser write its whole-number size back into
    // the field and the sample; a fractional size typed before is kept.
    QObject::connect(&chooser, &QFontDialog::currentFontChanged, &chooser,
                     [sizeField, typedSize, applyTypedSize] {
                         if (*typedSize <= 0 || *typedSize == std::floor(*typedSize))
                             return;
                         const QString shown = QString::number(*typedSize, 'g', 6);
                         if (sizeField->text() != shown) {
                             const QSignalBlocker quiet(sizeField);
                             sizeField->setText(shown);
                         }
                         applyTypedSize();
                     });
}

bool isUserFocusMove(Qt::FocusReason reason)
{
    // Activation, popups and the menu bar take the focus away without the operator leaving
    // the field for another one of this window; a command works with the value as typed.
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

} // namespace

LabelsWindow::LabelsWindow(std::string folder, QWidget* parent)
    : QMainWindow(parent), folder_(std::move(folder)), settings_(folder_)
{
    installFontStandIns();
    setObjectName(QStringLiteral("Labels"));
    setWindowTitle(kTitle);
    // Qt::Tool keeps the window out of the task bar; it also drops the window from the count of
    // windows that end the program when closed, which the editor must be part of.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPointSizeF(8.25);
    setFont(windowFont);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    buildClientArea(client);
    setCentralWidget(client);
    buildMenuBar();
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    setFocusOrder();
    txtLine_[0]->setFocus(Qt::OtherFocusReason);
    placeCentred();

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &LabelsWindow::onFocusWindowChanged);
}

LabelsWindow::~LabelsWindow() = default;

void LabelsWindow::buildClientArea(QWidget* client)
{
    auto field = [client](const QString& name, QRect geometry, const QString& toolTip) {
        auto* edit = new QLineEdit(client);
        edit->setObjectName(name);
        edit->setGeometry(geometry);
        edit->setToolTip(toolTip);
        return edit;
    };
    // Captions of the text fields stand left of their field on the same row. A caption that
    // this font draws wider than its place may run on up to its field.
    auto caption = [client](const QString& name, const QString& text, QRect geometry, int limit = 0) {
        auto* label = new QLabel(text, client);
        label->setObjectName(name);
        const int needed = label->fontMetrics().horizontalAdvance(text) + 1;
        if (limit > 0 && needed > geometry.width())
            geometry.setWidth(std::min(needed, limit - geometry.left()));
        label->setGeometry(geometry);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    auto checkBox = [client](const QString& name, const QString& text, QRect geometry,
                             const QString& toolTip) {
        auto* box = new CaptionCheckBox(text, client);
        box->setObjectName(name);
        box->setToolTip(toolTip);
        // When the caption fits neither on one line nor wrapped, the box grows to the left and
        // keeps its right edge, where the box itself stands.
        // Two lines fit a box one pixel short of two line spacings: the leading stays empty.
        const QFontMetrics metrics = box->fontMetrics();
        const int oneLine =
            metrics.horizontalAdvance(text) + 2 + CaptionCheckBox::kSpacing + box->indicatorWidth();
        if (oneLine > geometry.width() && geometry.height() + 1 < 2 * metrics.lineSpacing())
            geometry.setLeft(geometry.right() + 1 - oneLine);
        box->setGeometry(geometry);
        return box;
    };

    caption(QStringLiteral("lblLabelID"), QStringLiteral("Label ID"), {8, 8, 49, 19});
    txtLabelID_ = field(QStringLiteral("txtLabelID"), {64, 8, 153, 19}, QStringLiteral("Label ID"));
    txtLabelID_->setEnabled(false);

    chkPrtViaSpooler_ =
        checkBox(QStringLiteral("ChkPrtViaSpooler"), QStringLiteral("Print Via Spooler"), {232, 8, 105, 17},
                 QStringLiteral("When not set for spooler print is sent directly to parallel port"));
    chkPrtViaSpooler_->setChecked(true);

    auto* fontCaption = new QLabel(QStringLiteral("Change Printed Font "), client);
    fontCaption->setObjectName(QStringLiteral("lblChangePrintedFont"));
    fontCaption->setGeometry(352, 0, 49, 41);
    fontCaption->setAlignment(Qt::AlignCenter);
    fontCaption->setWordWrap(true);

    QFont lineFont(QStringLiteral("Courier New"));
    lineFont.setPointSizeF(8.25);
    lineFont.setBold(true);
    for (std::size_t i = 0; i < kLineCount; ++i) {
        const int top = 40 + 24 * static_cast<int>(i);
        const QString index = QString::number(i);
        caption(QStringLiteral("lblLine(%1)").arg(index), QStringLiteral("Line %1").arg(i + 1),
                {8, top, 49, 19});
        txtLine_[i] = field(QStringLiteral("txtLine(%1)").arg(index), {64, top, 297, 19},
                            QStringLiteral("Printer Font = Courier New"));
        if (i >= 3)
            txtLine_[i]->setFont(lineFont);
        cmdFont_[i] = new QPushButton(client);
        cmdFont_[i]->setObjectName(QStringLiteral("cmdFont(%1)").arg(index));
        cmdFont_[i]->setGeometry(368, top, 17, 17);
        cmdFont_[i]->setAccessibleName(QStringLiteral("Change Printed Font of Line %1").arg(i + 1));
        connect(cmdFont_[i], &QPushButton::clicked, this, [this, i] { chooseFont(i); });
    }

    constexpr int kCaptionLeft = 8;
    constexpr int kCaptionWidth = 121;
    constexpr int kFieldLeft = 144;
    auto layoutRow = [&](const QString& name, const QString& text, int top, int width,
                         const QString& toolTip) {
        caption(QStringLiteral("lbl") + name.mid(3), text, {kCaptionLeft, top, kCaptionWidth, 19},
                kFieldLeft);
        return field(name, {kFieldLeft, top, width, 19}, toolTip);
    };
    txtPrintHeadPasses_ =
        layoutRow(QStringLiteral("txtPrintHeadPasses"), QStringLiteral("Print Head Passes"), 184, 65,
                  QStringLiteral("When not in Spooler mode the number of printer head passes"));
    txtPrinterControls_ = layoutRow(
        QStringLiteral("txtPrinterControls"), QStringLiteral("Printer Controls"), 208, 241,
        QStringLiteral("Configuration characters that may be passed to a printer prior to printing"));
    txtLabelSeparation_ =
        layoutRow(QStringLiteral("txtLabelSeparation"), QStringLiteral("Label Separation (Lines)"), 232, 65,
                  QStringLiteral("Character Spacing Between Labels"));
    txtLabelWidth_ = layoutRow(QStringLiteral("txtLabelWidth"), QStringLiteral("Label Width (Characters)"),
                               256, 65, QStringLiteral("Label Width in Characters"));
    txtLabelsAcross_ = layoutRow(QStringLiteral("txtLabelsAcross"), QStringLiteral("Number of Labels Across"),
                                 280, 65, QStringLiteral("Labels to print across"));
    txtPageWidth_ = layoutRow(QStringLiteral("txtPageWidth"), QStringLiteral("Page Width (Characters)"), 304,
                              65, QStringLiteral("Page width in characters"));

    // The default font size sits right of the layout numbers; its caption ends just before it.
    txtFontSize_ = field(QStringLiteral("txtFontSize"), {328, 240, 25, 19},
                         QStringLiteral("Sets default font size at startup"));
    QLabel* fontSizeCaption =
        caption(QStringLiteral("lblFontSize"), QStringLiteral("Default Font Size"), {0, 240, 0, 19});
    const int fontSizeCaptionWidth =
        fontSizeCaption->fontMetrics().horizontalAdvance(fontSizeCaption->text()) + 1;
    fontSizeCaption->setGeometry(324 - fontSizeCaptionWidth, 240, fontSizeCaptionWidth, 19);

    chkNonSequentialSerials_ =
        checkBox(QStringLiteral("chkNonSequentialSerials"), QStringLiteral("Non Sequential Serial Numbers"),
                 {232, 272, 129, 25}, QStringLiteral("Indicates that serials are non sequential"));
    connect(chkNonSequentialSerials_, &QCheckBox::clicked, this, &LabelsWindow::switchSerialMode);

    lblFirstSerialNumber_ = caption(QStringLiteral("lblFirstSerialNumber"),
                                    QStringLiteral("First Serial Number"), {80, 344, 113, 19});
    txtFirstSerialNumber_ = field(QStringLiteral("txtFirstSerialNumber"), {200, 344, 113, 19},
                                  QStringLiteral("Last three digits must be numeric"));
    lblLastSerialNumber_ = caption(QStringLiteral("lblLastSerialNumber"),
                                   QStringLiteral("Last Serial Number"), {80, 384, 113, 19});
    txtLastSerialNumber_ = field(QStringLiteral("txtLastSerialNumber"), {200, 384, 113, 19},
                                 QStringLiteral("Last three digits must be numeric"));

    constexpr QPoint kSerialPositions[kSerialSlots] = {{88, 352}, {208, 352}, {88, 392}, {208, 392}};
    for (std::size_t i = 0; i < kSerialSlots; ++i) {
        const QPoint at = kSerialPositions[i];
        lblSerial_[i] = caption(QStringLiteral("lblSerial(%1)").arg(i),
                                QStringLiteral("Serial %1").arg(i + 1), {at.x(), at.y() - 16, 97, 16});
        txtSerial_[i] = field(QStringLiteral("txtSerial(%1)").arg(i), {at.x(), at.y(), 97, 19}, QString());
        lblSerial_[i]->hide();
        txtSerial_[i]->hide();
    }

    for (QLineEdit* checked :
         {txtFontSize_, txtLabelsAcross_, txtPrintHeadPasses_, txtPageWidth_, txtLabelSeparation_,
          txtLabelWidth_, txtFirstSerialNumber_, txtLastSerialNumber_})
        checked->installEventFilter(this);
    // A click on another control runs the serial checks before that control acts (see
    // eventFilter); the text fields among them are watched already.
    for (QWidget* control : client->findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::ClickFocus) && !qobject_cast<QLineEdit*>(control))
            control->installEventFilter(this);
    }
    for (QLineEdit* edit : client->findChildren<QLineEdit*>())
        edit->installEventFilter(this);
}

void LabelsWindow::buildMenuBar()
{
    struct Command {
        const char* name;
        const char* text;
        void (LabelsWindow::*handler)();
    };
    static constexpr Command kCommands[] = {
        {"mnuAddFind", "Add Find", &LabelsWindow::addFind},
        {"mnuNext", "Next", &LabelsWindow::next},
        {"mnuSave", "Save", &LabelsWindow::save},
        {"mnuDelete", "Delete", &LabelsWindow::deleteRecord},
        {"mnuPrint", "Print", &LabelsWindow::print},
        {"mnuPreview", "Preview", &LabelsWindow::preview},
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const Command& command : kCommands) {
        QAction* action = bar->addAction(QString::fromUtf8(command.text));
        action->setObjectName(QString::fromUtf8(command.name));
        connect(action, &QAction::triggered, this, command.handler);
    }
    QAction* help = bar->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    connect(help, &QAction::triggered, this, [] { showHelpViewer(); });
    QAction* about = bar->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, [this] {
        showAboutMessage(this);
        regainFocus();
    });
}

void LabelsWindow::setFocusOrder()
{
    std::vector<QWidget*> chain(txtLine_.begin(), txtLine_.end());
    chain.insert(chain.end(),
                 {txtPrintHeadPasses_, txtPrinterControls_, txtLabelSeparation_, txtLabelWidth_,
                  txtLabelsAcross_, txtFirstSerialNumber_, txtLastSerialNumber_, chkNonSequentialSerials_});
    chain.insert(chain.end(), txtSerial_.begin(), txtSerial_.end());
    chain.insert(chain.end(), {txtPageWidth_, chkPrtViaSpooler_});
    chain.insert(chain.end(), cmdFont_.begin(), cmdFont_.end());
    chain.push_back(txtFontSize_);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void LabelsWindow::placeCentred()
{
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void LabelsWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The frame around the window is known once it is shown; centre it with its frame.
    if (!centred_ && !event->spontaneous()) {
        centred_ = true;
        placeCentred();
    }
}

// --- Activation and the start-up load ------------------------------------------------------

LabelsWindow::FocusOrigin LabelsWindow::classify(const QWindow* window) const
{
    if (!window)
        return FocusOrigin::Outside;
    if (window == windowHandle())
        return FocusOrigin::ThisWindow;
    if (window->modality() != Qt::NonModal || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return FocusOrigin::ModalDialog;
    return FocusOrigin::ProgramWindow;
}

void LabelsWindow::onFocusWindowChanged(QWindow* window)
{
    const FocusOrigin cameFrom = lastFocus_;
    lastFocus_ = classify(window);
    if (!window || window != windowHandle() || startupLoadQueued_)
        return;
    // The load runs when the window first becomes active and when the operator comes back
    // from another window of the program; not after a dialog of this window closes, and not
    // when the operator returns from another application.
    const bool firstActivation = startupLoads_ == 0;
    if (!firstActivation && cameFrom != FocusOrigin::ProgramWindow)
        return;
    // Dialogs must not open while the platform is still switching the active window.
    startupLoadQueued_ = true;
    QMetaObject::invokeMethod(this, &LabelsWindow::runStartupLoad, Qt::QueuedConnection);
}

bool LabelsWindow::openStore()
{
    std::string databaseName;
    bool positionFileCreated = false;
    Status status = settings_.readDatabaseName(databaseName, SettingsFiles::IfPositionFileMissing::Create,
                                               &positionFileCreated);
    if (status) {
        // A first start creates everything. A LabelsPos.ini that names a missing catalogue is
        // more often a mistyped name or a share that is not mounted than a wish for a new one.
        const std::string path = settings_.resolve(databaseName);
        status = openLabelStore(
            path, store_, positionFileCreated ? LabelStore::IfMissing::Create : LabelStore::IfMissing::Fail);
        if (!status && !positionFileCreated && store_->missing()) {
            const QString question = QStringLiteral("The catalogue %1 that LabelsPos.ini names does not "
                                                    "exist. Create an empty catalogue there?")
                                         .arg(qs(path));
            if (ask(question, kTitle) != QMessageBox::Ok) {
                store_->close();
                storeProblem_ = status.message();
                return false;
            }
            status = openLabelStore(path, store_, LabelStore::IfMissing::Create);
        }
    }
    if (!status) {
        store_->close();
        storeProblem_ = status.message();
        report(status);
        return false;
    }
    storeProblem_.clear();
    return true;
}

void LabelsWindow::warnOfUnknownSettings()
{
    // A mistyped key would otherwise go unseen: "PrinterProt=" leaves the port at /dev/lp0.
    PortSettings ports;
    if (!settings_.readPortSettings(ports) || ports.warnings.empty())
        return;
    QStringList lines;
    for (const std::string& warning : ports.warnings)
        lines.append(qs(warning));
    tell(lines.join(QLatin1Char('\n')));
}

void LabelsWindow::runStartupLoad()
{
    startupLoadQueued_ = false;
    const bool storeOpen = openStore();
    if (startupLoads_ == 0)
        warnOfUnknownSettings();

    JobSettings job;
    if (Status status = settings_.readJobSettings(job); !status) {
        report(status);
    } else {
        txtFirstSerialNumber_->setText(qs(job.firstSerial));
        txtLastSerialNumber_->setText(qs(job.lastSerial));
        txtFontSize_->setText(qs(job.defaultFontSize));
        applyDefaultFontSize();
        setSpoolerValue(job.printViaSpooler);

        const std::string& id = job.lastLabelId;
        bool found = false;
        if (!id.empty() && storeOpen) {
            if (Status lookup = store_->exists(id, found); !lookup) {
                report(lookup);
            } else if (!found) {
                showDefinition(LabelDefinition::newDesign(id, definitionFromFields()));
            } else if (Status moved = store_->seek(id); !moved) {
                report(moved);
            } else {
                showDefinition(store_->current());
            }
        }
    }
    ++startupLoads_;
    Q_EMIT startupLoadFinished();
}

void LabelsWindow::applyDefaultFontSize()
{
    std::optional<double> size = readNumber(utf8(txtFontSize_->text()));
    if (!size) {
        // The same fallback as when the operator leaves the field with such a text.
        const NumericCheck* check = numericCheckFor(txtFontSize_->objectName());
        txtFontSize_->setText(QString::fromUtf8(check->fallback));
        size = readNumber(check->fallback);
        tell(QString::fromUtf8(check->message));
    }
    const QString sizeText = txtFontSize_->text();
    for (std::size_t i = 0; i < kLineCount; ++i) {
        lineFonts_[i].size = static_cast<float>(*size);
        toolTipSizes_[i] = QStringLiteral(" Size ") + sizeText;
        showLineToolTip(i);
    }
}

void LabelsWindow::showLineToolTip(std::size_t line)
{
    QString text = lineToolTip(line, toolTipSizes_[line]);
    const std::string& key = lineBarcodes_[line];
    if (const std::optional<Symbology> symbology = symbologyFromKey(key)) {
        if (*symbology != Symbology::Text)
            text += QStringLiteral(", ") + QString::fromUtf8(symbologyName(*symbology).title);
    } else {
        text += QStringLiteral(", ") + qs(key); // a symbology this program does not know
    }
    txtLine_[line]->setToolTip(text);
}

QString LabelsWindow::lineToolTip(std::size_t line, const QString& sizeText) const
{
    const LineFont& font = lineFonts_[line];
    QString text = QStringLiteral("Printer Font = ") + qs(font.name);
    if (font.bold)
        text += QStringLiteral("(Bold)");
    if (font.italic)
        text += QStringLiteral("(Italic)");
    return text + sizeText;
}

// --- Field checks --------------------------------------------------------------------------

bool LabelsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        serialLeftByClick_) {
        // A serial field whose check fails keeps the focus, and the clicked control must not
        // act first: a font button would open its chooser under the "Error" box, the serial
        // mode box would hide the very field the message speaks of. So the check runs on the
        // press, before the control sees it, and a failure swallows the click.
        const QPointer<QLineEdit> field = std::exchange(serialLeftByClick_, nullptr);
        if (field && !checkSerialField(field))
            return true;
    }
    if (event->type() == QEvent::FocusOut && isUserFocusMove(static_cast<QFocusEvent*>(event)->reason())) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (field && (field == txtFirstSerialNumber_ || field == txtLastSerialNumber_) &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            serialLeftByClick_ = field;
            // Should no press follow (a control that is not watched), the check runs as below.
            QMetaObject::invokeMethod(
                this,
                [this, field = QPointer<QLineEdit>(field)] {
                    if (field && serialLeftByClick_ == field) {
                        serialLeftByClick_ = nullptr;
                        checkLeftField(field);
                    }
                },
                Qt::QueuedConnection);
        } else if (field) {
            // The focus has already moved on; the check (and its message box) runs once that
            // move is complete, and may then bring the focus back.
            QMetaObject::invokeMethod(
                this,
                [this, field = QPointer<QLineEdit>(field)] {
                    if (field)
                        checkLeftField(field);
                },
                Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool LabelsWindow::serialShapeIsNumeric(const QString& text) const
{
    return readsAsNumber(text) || readsAsNumber(text.right(3));
}

void LabelsWindow::checkLeftField(QLineEdit* field)
{
    if (const NumericCheck* check = numericCheckFor(field->objectName())) {
        if (!readsAsNumber(field->text())) {
            field->setText(QString::fromUtf8(check->fallback));
            tell(QString::fromUtf8(check->message));
        }
        return;
    }
    checkSerialField(field);
}

bool LabelsWindow::checkSerialField(QLineEdit* field)
{
    if (field == txtFirstSerialNumber_) {
        if (field->text().isEmpty())
            field->setText(QStringLiteral("1"));
        if (serialShapeIsNumeric(field->text())) {
            txtLastSerialNumber_->setText(field->text());
            return true;
        }
    } else if (field == txtLastSerialNumber_) {
        if (field->text().isEmpty())
            field->setText(txtFirstSerialNumber_->text());
        if (serialShapeIsNumeric(field->text()))
            return true;
    } else {
        return true;
    }
    tell(kSerialShapeMessage, QStringLiteral("Error"));
    // Not a move of the operator's: the field the focus had gone to is not checked for it.
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

// --- Fields and records --------------------------------------------------------------------

LabelDefinition LabelsWindow::definitionFromFields() const
{
    LabelDefinition definition;
    definition.LabelID = utf8(txtLabelID_->text());
    for (std::size_t i = 0; i < kLineCount; ++i)
        definition.Lines[i] = utf8(txtLine_[i]->text());
    definition.NumberOfLabelsAcross = utf8(txtLabelsAcross_->text());
    definition.LabelSeperation = utf8(txtLabelSeparation_->text());
    definition.LabelWidth = utf8(txtLabelWidth_->text());
    definition.PrintHeadPasses = utf8(txtPrintHeadPasses_->text());
    definition.PrinterControls = utf8(txtPrinterControls_->text());
    definition.CharactersAcross = utf8(txtPageWidth_->text());
    definition.LineBarcodes = lineBarcodes_;
    return definition;
}

void LabelsWindow::showDefinition(const LabelDefinition& definition)
{
    txtLabelID_->setText(qs(definition.LabelID));
    for (std::size_t i = 0; i < kLineCount; ++i)
        txtLine_[i]->setText(qs(definition.Lines[i]));
    txtLabelsAcross_->setText(qs(definition.NumberOfLabelsAcross));
    txtLabelSeparation_->setText(qs(definition.LabelSeperation));
    txtLabelWidth_->setText(qs(definition.LabelWidth));
    txtPrintHeadPasses_->setText(qs(definition.PrintHeadPasses));
    txtPrinterControls_->setText(qs(definition.PrinterControls));
    txtPageWidth_->setText(qs(definition.CharactersAcross));
    if (lineBarcodes_ != definition.LineBarcodes) {
        lineBarcodes_ = definition.LineBarcodes;
        for (std::size_t i = 0; i < kLineCount; ++i)
            showLineToolTip(i);
    }
}

JobSettings LabelsWindow::jobSettingsFromFields() const
{
    JobSettings job;
    job.lastLabelId = utf8(txtLabelID_->text());
    job.firstSerial = utf8(txtFirstSerialNumber_->text());
    job.lastSerial = utf8(txtLastSerialNumber_->text());
    job.defaultFontSize = utf8(txtFontSize_->text());
    job.printViaSpooler = spoolerValue();
    return job;
}

int LabelsWindow::spoolerValue() const
{
    switch (chkPrtViaSpooler_->checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 1;
    }
}

void LabelsWindow::setSpoolerValue(int value)
{
    chkPrtViaSpooler_->setCheckState(value == 0   ? Qt::Unchecked
                                     : value == 2 ? Qt::PartiallyChecked
                                                  : Qt::Checked);
}

void LabelsWindow::addFind()
{
    bool answered = false;
    const QString id = QInputDialog::getText(this, QStringLiteral("Label ID Add/Find"),
                                             QStringLiteral("Please Enter Label ID to Add or Find."),
                                             QLineEdit::Normal, QString(), &answered);
    regainFocus();
    if (!answered || id.isEmpty())
        return;
    if (const std::string problem = labelIdProblem(utf8(id)); !problem.empty()) {
        tell(QStringLiteral("Nothing was opened: %1.").arg(qs(problem)));
        return;
    }
    if (!store_->isOpen() && !openStore())
        return;
    bool found = false;
    if (Status status = store_->exists(utf8(id), found); !status) {
        report(status);
        return;
    }
    if (!found) {
        tell(QStringLiteral("No Current Record for ") + id);
        // The new design starts as a copy of the one on screen; the store is not touched.
        showDefinition(LabelDefinition::newDesign(utf8(id), definitionFromFields()));
        return;
    }
    Status status = store_->refresh();
    if (status)
        status = store_->seek(utf8(id));
    if (!status) {
        report(status);
        return;
    }
    showDefinition(store_->current());
}

void LabelsWindow::next()
{
    if (!store_->isOpen() && !openStore())
        return;
    std::int64_t count = 0;
    Status status = store_->recordCount(count);
    if (!status) {
        report(status);
        return;
    }
    if (count == 0)
        return;
    if (!store_->atEnd())
        status = store_->moveNext();
    if (status && store_->atEnd())
        status = store_->moveFirst(); // "Next" on the last design wraps around to the first
    if (!status) {
        report(status);
        return;
    }
    showDefinition(store_->current());
}

void LabelsWindow::save()
{
    if (Status status = settings_.writeJobSettings(jobSettingsFromFields()); !status)
        report(status); // the design is still stored: one failure must not lose the other
    const LabelDefinition definition = definitionFromFields();
    if (definition.LabelID.empty()) {
        tell(kNeedsLabelIdMessage);
        return;
    }
    if (!store_->isOpen() && !openStore())
        return;
    bool found = false;
    Status status = store_->exists(definition.LabelID, found);
    if (status) {
        if (!found) {
            store_->addNew();
        } else if (!sameLabelId(store_->current().LabelID, definition.LabelID)) {
            // The ID on screen was stored meanwhile (by the batch program, say) while the
            // cursor still stands on another design: writing there would overwrite that one.
            status = store_->seek(definition.LabelID);
        }
    }
    if (status)
        status = store_->writeCurrent(definition);
    if (!status)
        report(status);
}

void LabelsWindow::deleteRecord()
{
    if (!store_->isOpen() && !openStore())
        return;
    const std::string current = store_->current().LabelID;
    if (current.empty())
        return;
    // The store's current record is not always the design on screen: after a delete, or after
    // "Add Find" of a new ID. Deleting a design the operator does not see would lose it unasked.
    const QString shown = txtLabelID_->text();
    if (!sameLabelId(current, utf8(shown))) {
        tell(QStringLiteral("Nothing was deleted: the design on screen, %1, is not stored.").arg(shown));
        return;
    }
    if (ask(QStringLiteral("Do you really want to Delete this Record"), QStringLiteral("Delete Record")) !=
        QMessageBox::Ok)
        return;
    Status status = store_->deleteCurrent();
    std::int64_t count = 0;
    if (status)
        status = store_->recordCount(count);
    if (status && count > 0)
        status = store_->moveFirst();
    if (!status)
        report(status);
}

// --- Serial modes, printing and fonts ------------------------------------------------------

void LabelsWindow::switchSerialMode()
{
    const bool list = chkNonSequentialSerials_->isChecked();
    for (QWidget* rangeWidget :
         {static_cast<QWidget*>(lblFirstSerialNumber_), static_cast<QWidget*>(txtFirstSerialNumber_),
          static_cast<QWidget*>(lblLastSerialNumber_), static_cast<QWidget*>(txtLastSerialNumber_)})
        rangeWidget->setVisible(!list);
    if (!list) {
        for (std::size_t i = 0; i < kSerialSlots; ++i) {
            lblSerial_[i]->hide();
            txtSerial_[i]->hide();
        }
        return;
    }
    // Labels across that do not read as a number show no serial field; fields beyond the
    // number across stay as they were.
    std::size_t shown = 0;
    if (const std::optional<double> across = readNumber(utf8(txtLabelsAcross_->text())))
        shown = static_cast<std::size_t>(std::clamp(roundHalfEven(*across), 0.0, double(kSerialSlots)));
    for (std::size_t i = 0; i < shown; ++i) {
        lblSerial_[i]->show();
        txtSerial_[i]->show();
    }
}

PrintRequest LabelsWindow::requestFromFields() const
{
    PrintRequest request;
    request.definition = definitionFromFields();
    request.firstSerial = utf8(txtFirstSerialNumber_->text());
    request.lastSerial = utf8(txtLastSerialNumber_->text());
    request.nonSequential = chkNonSequentialSerials_->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < kSerialSlots; ++i)
        request.serialList[i] = utf8(txtSerial_[i]->text());
    request.printViaSpooler = spoolerValue();
    request.lineFonts = lineFonts_;
    return request;
}

std::string LabelsWindow::resolvePrinterTarget(const std::string& target, bool spooled) const
{
    // Files named in LabelsPos.ini are relative to the working folder, like the catalogue.
    static const std::string kPdf = "pdf:";
    if (spooled) {
        if (target.rfind(kPdf, 0) == 0)
            return kPdf + settings_.resolve(target.substr(kPdf.size()));
        return target;
    }
    if (target.empty() || target.find("://") != std::string::npos)
        return target;
    return settings_.resolve(target);
}

void LabelsWindow::print()
{
    printRequest(requestFromFields());
}

void LabelsWindow::preview()
{
    if (runningJob_)
        return; // the menu is off while a job runs; a queued click finds it running
    // The fields as they stand, checked as Print checks them; nothing is stored or printed.
    const PrintRequest request = requestFromFields();
    if (request.printViaSpooler == 2) {
        tell(QStringLiteral("Choose the print path: tick or untick Print Via Spooler"));
        return;
    }
    Status status = checkPrintRequest(request);
    PortSettings ports;
    if (status)
        status = settings_.readPortSettings(ports);
    if (status && request.printViaSpooler == 0) {
        std::unique_ptr<PrinterPort> port; // a malformed port setting fails Print, so it fails here
        status = makePrinterPort(resolvePrinterTarget(ports.printerPort, false), port);
    }
    std::unique_ptr<PrintPreview> pages;
    if (status) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        status = PrintPreview::open(
            request, {ports.printerCodePage, resolvePrinterTarget(ports.printer, true)}, pages);
        QApplication::restoreOverrideCursor();
    }
    if (!status) {
        report(status);
        return;
    }
    for (const std::string& warning : ports.warnings)
        std::cerr << "tagsmith: " << warning << '\n';

    PreviewWindow window(*pages, this);
    const bool print = window.exec() == QDialog::Accepted;
    regainFocus();
    if (print)
        printRequest(request);
}

void LabelsWindow::printRequest(const PrintRequest& request)
{
    if (runningJob_)
        return; // one job at a time
    if (request.printViaSpooler == 2) {
        // The greyed box, set by LabelDetail.ini, selects neither path.
        tell(QStringLiteral("Choose the print path: tick or untick Print Via Spooler"));
        return;
    }
    Status status = checkPrintRequest(request);
    PortSettings ports;
    if (status)
        status = settings_.readPortSettings(ports);
    if (!status) {
        report(status);
        return;
    }
    for (const std::string& warning : ports.warnings)
        std::cerr << "tagsmith: " << warning << '\n';

    PrintTarget target;
    std::string targetName;
    if (request.printViaSpooler == 1) {
        targetName = resolvePrinterTarget(ports.printer, true);
        target.openPrinter = [targetName](std::unique_ptr<LinePrinter>& opened) {
            std::unique_ptr<SystemPrinter> printer;
            Status opening = SystemPrinter::open(targetName, printer);
            opened = std::move(printer);
            return opening;
        };
    } else {
        if (status = makePrinterPort(resolvePrinterTarget(ports.printerPort, false), target.port); !status) {
            report(status);
            return;
        }
        targetName = target.port->name();
        target.codePage = ports.printerCodePage;
        target.portTimeout = std::chrono::seconds(ports.portTimeoutSeconds);
    }

    // The job runs on a worker thread; the menu waits for it, the window goes on painting.
    PrintProgress job(this, targetName);
    runningJob_ = &job;
    menuBar()->setEnabled(false);
    JobEnd end = JobEnd::Completed;
    status = job.run(request, target, end);
    menuBar()->setEnabled(true);
    runningJob_ = nullptr;
    if (closeAfterJob_) {
        close();
        return;
    }
    if (!status && end == JobEnd::Cancelled)
        tell(qs(status.message()));
    else if (!status)
        report(status);
    else if (job.progressShown())
        regainFocus();
}

void LabelsWindow::closeEvent(QCloseEvent* event)
{
    // Closing during a job cancels it; the window closes once the job has stopped.
    if (runningJob_) {
        closeAfterJob_ = true;
        runningJob_->cancel();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void LabelsWindow::chooseFont(std::size_t line)
{
    LineFont& font = lineFonts_[line];
    const auto presetSize = static_cast<float>(roundHalfEven(font.size));
    QFont preset(qs(font.name));
    if (presetSize > 0)
        preset.setPointSizeF(presetSize);
    preset.setBold(font.bold);
    preset.setItalic(font.italic);
    // The chooser lists only fonts that exist. For a name that a stand-in prints (Courier New is
    // Liberation Mono on Linux) it shows the stand-in, and the name stays unless the operator
    // picks another family.
    if (!QFontDatabase::families().contains(preset.family()))
        preset.setFamily(QFontInfo(preset).family());

    QFontDialog chooser(this);
    chooser.setObjectName(QStringLiteral("fontChooser"));
    chooser.setOption(QFontDialog::DontUseNativeDialog);
    chooser.setCurrentFont(preset);
    acceptFractionalSizes(chooser);
    QComboBox* printAs = addPrintAsChoice(chooser, lineBarcodes_[line]);
    const QString shownFamily = chooser.currentFont().family();
    const bool chosen = chooser.exec() == QDialog::Accepted;
    regainFocus();
    if (chosen)
        lineBarcodes_[line] = utf8(printAs->currentData().toString());

    LineFont result = font;
    result.size = presetSize;
    if (chosen) {
        const QFont selected = chooser.selectedFont();
        if (selected.family() != shownFamily)
            result.name = utf8(selected.family());
        if (selected.pointSizeF() > 0)
            result.size = static_cast<float>(selected.pointSizeF());
        result.bold = selected.bold();
        result.italic = selected.italic();
    }
    font = result;
    toolTipSizes_[line] = QStringLiteral(" Size  ") + QString::number(double(font.size), 'g', 6);
    showLineToolTip(line);
}

// --- Messages ------------------------------------------------------------------------------

QMessageBox::StandardButton LabelsWindow::tell(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? kTitle : caption, text, QMessageBox::Ok, this);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    regainFocus();
    return answer;
}

QMessageBox::StandardButton LabelsWindow::ask(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    regainFocus();
    return answer;
}

void LabelsWindow::report(const Status& failure)
{
    QMessageBox box(QMessageBox::Warning, kTitle, qs(failure.message()), QMessageBox::Ok, this);
    box.exec();
    regainFocus();
}

void LabelsWindow::regainFocus()
{
    // Without a window manager nobody gives the focus back when a dialog closes.
    if (isVisible())
        activateWindow();
}

} // namespace tagsmith::ui

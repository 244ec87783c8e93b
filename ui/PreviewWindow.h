#pragma once
// The preview of a print job: one page at a time, made when it is shown, with the page count
// when it is known. "Print" closes the preview with the answer Accepted; the caller then runs
// the same job as the menu's "Print".

#include <QDialog>
#include <cstdint>

#include "qtprint/PrintPreview.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tagsmith::ui {

class PreviewWindow : public QDialog {
    Q_OBJECT

public:
    // `preview` outlives the window.
    explicit PreviewWindow(qtprint::PrintPreview& preview, QWidget* parent = nullptr);

    std::uint64_t currentPage() const { return current_; }
    // Shows page `index` (from 0); a page that cannot be made is told in a message box.
    bool showPage(std::uint64_t index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void goToTypedPage();
    void zoomBy(double factor);
    void updateControls();

    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 4.0;

    qtprint::PrintPreview& preview_;
    std::uint64_t current_ = 0;
    bool loaded_ = false;
    QWidget* pageView_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QLabel* lblPage_ = nullptr;
    QLineEdit* txtPage_ = nullptr;
    QPushButton* cmdFirstPage_ = nullptr;
    QPushButton* cmdPreviousPage_ = nullptr;
    QPushButton* cmdNextPage_ = nullptr;
    QPushButton* cmdLastPage_ = nullptr;
    QPushButton* cmdZoomOut_ = nullptr;
    QPushButton* cmdZoomIn_ = nullptr;
    QPushButton* cmdFitPage_ = nullptr;
    QPushButton* cmdPrint_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

} // namespace tagsmith::ui

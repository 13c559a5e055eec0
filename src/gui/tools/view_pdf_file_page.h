#pragma once

#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QSpinBox;
class QToolButton;

namespace znt::gui {

class MyConnectivityWidgetWrapper;

// The preview of one PDF document, pushed over the current route: a title bar "Aperçu du
// document" with a back arrow, and the document in the PDF viewer with page navigation and a
// page indicator. The back arrow and a back request close exactly this page. The document
// belongs to the caller and must outlive the page.
class ViewPDFFilePage : public QWidget {
    Q_OBJECT
public:
    explicit ViewPDFFilePage(QPdfDocument* document, QWidget* parent = nullptr);

    QPdfView* pdfView() const { return view_; }
    QLabel* pageIndicator() const { return indicator_; }
    MyConnectivityWidgetWrapper* connectivity() const { return wrapper_; }
    int currentPage() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onWillPop();
    void goTo(int page);
    void showPage();

    QPdfDocument* document_;
    QPdfView* view_;
    QLabel* indicator_;
    QSpinBox* picker_;
    MyConnectivityWidgetWrapper* wrapper_;
};

} // namespace znt::gui

#include "gui/tools/view_pdf_file_page.h"

#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "util/global_values.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {
QToolButton* navButton(const QString& text, const QString& tip, const QString& name)
{
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(tip);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

ViewPDFFilePage::ViewPDFFilePage(QPdfDocument* document, QWidget* parent) : QWidget(parent), document_(document)
{
    setObjectName(QStringLiteral("viewPdfFilePage"));
    setFocusPolicy(Qt::StrongFocus);

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    // The viewer's controls: page navigation, the page picker and, at the right, the indicator.
    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(8, 4, 12, 4);
    row->addStretch(1);
    QToolButton* first = navButton(QStringLiteral("⏮"), QStringLiteral("First"), QStringLiteral("pdfFirst"));
    QToolButton* previous = navButton(QStringLiteral("◀"), QStringLiteral("Previous"), QStringLiteral("pdfPrevious"));
    QToolButton* next = navButton(QStringLiteral("▶"), QStringLiteral("Next"), QStringLiteral("pdfNext"));
    QToolButton* last = navButton(QStringLiteral("⏭"), QStringLiteral("Last"), QStringLiteral("pdfLast"));
    picker_ = new QSpinBox;
    picker_->setObjectName(QStringLiteral("pdfPicker"));
    picker_->setToolTip(QStringLiteral("Pick a page"));
    picker_->setMinimum(1);
    QToolButton* jump = navButton(QStringLiteral("↵"), QStringLiteral("Jump"), QStringLiteral("pdfJump"));
    indicator_ = new QLabel;
    indicator_->setObjectName(QStringLiteral("pdfPageIndicator"));
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(previous), static_cast<QWidget*>(next),
                       static_cast<QWidget*>(last), static_cast<QWidget*>(picker_), static_cast<QWidget*>(jump)})
        row->addWidget(w);
    row->addSpacing(16);
    row->addWidget(indicator_);
    bodyLayout->addWidget(controls);

    view_ = new QPdfView;
    view_->setObjectName(QStringLiteral("pdfView"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setDocument(document_);
    bodyLayout->addWidget(view_, 1);

    auto* scaffold = new PageScaffold(QStringLiteral("Aperçu du document"), body);
    scaffold->setTitleBarColor(QColor::fromRgba(colors::dark60));
    scaffold->setBackAction([this] { onWillPop(); });
    if (auto* back = scaffold->findChild<QToolButton*>(QStringLiteral("leadingButton"))) {
        back->setText(QStringLiteral("‹")); // the chevron of the desktop's back arrow
        back->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 35px; border: none; }")
                                .arg(QColor::fromRgba(colors::firstColor).name()));
    }

    wrapper_ = new MyConnectivityWidgetWrapper(scaffold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wrapper_);

    connect(first, &QToolButton::clicked, this, [this] { goTo(0); });
    connect(previous, &QToolButton::clicked, this, [this] { goTo(currentPage() - 1); });
    connect(next, &QToolButton::clicked, this, [this] { goTo(currentPage() + 1); });
    // The page count as it is at the press: the document may finish loading after the page is built.
    connect(last, &QToolButton::clicked, this, [this] { goTo(document_ ? document_->pageCount() - 1 : 0); });
    connect(jump, &QToolButton::clicked, this, [this] { goTo(picker_->value() - 1); });
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this] { showPage(); });
    if (document_)
        connect(document_, &QPdfDocument::pageCountChanged, this, [this] { showPage(); });
    showPage();
}

int ViewPDFFilePage::currentPage() const { return view_->pageNavigator()->currentPage(); }

void ViewPDFFilePage::goTo(int page)
{
    const int pages = document_ ? document_->pageCount() : 0;
    if (pages == 0)
        return;
    view_->pageNavigator()->jump(std::clamp(page, 0, pages - 1), {}, view_->pageNavigator()->currentZoom());
}

void ViewPDFFilePage::showPage()
{
    const int pages = document_ ? document_->pageCount() : 0;
    picker_->setMaximum(std::max(1, pages));
    indicator_->setText(pages ? QStringLiteral("%1/%2").arg(currentPage() + 1).arg(pages) : QString());
}

void ViewPDFFilePage::onWillPop()
{
    // Closes this page only; the route beneath shows again as it was.
    if (Navigator* nav = Navigator::of(this); nav && nav->current() == this)
        nav->pop();
}

void ViewPDFFilePage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Back || event->matches(QKeySequence::Back)) {
        onWillPop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace znt::gui

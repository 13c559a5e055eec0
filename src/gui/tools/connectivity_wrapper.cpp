#include "gui/tools/connectivity_wrapper.h"

#include "gui/tools/navigator.h"
#include "util/global_values.h"

#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// Catches every pointer event over the page.
class BlockingLayer : public QWidget {
public:
    explicit BlockingLayer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("offlineDim"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: rgba(0,0,0,128);"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
};

} // namespace

MyConnectivityWidgetWrapper::MyConnectivityWidgetWrapper(QWidget* page, bool disableInteraction, QWidget* parent)
    : QWidget(parent), page_(page), disableInteraction_(disableInteraction)
{
    page_->setParent(this);
    dim_ = new BlockingLayer(this);
    banner_ = new QLabel(QStringLiteral("Vous n'êtes pas connecté à Internet !"), this);
    banner_->setObjectName(QStringLiteral("offlineBanner"));
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 18px; font-family: '%2';")
                               .arg(QColor::fromRgba(colors::redColor).name(), globals().fontFamily));
    rebuild();
}

void MyConnectivityWidgetWrapper::rebuild()
{
    const bool offline = globals().isOffline();
    dim_->setVisible(offline && disableInteraction_);
    banner_->setVisible(offline);
    block(offline && disableInteraction_);
    place();
}

void MyConnectivityWidgetWrapper::block(bool blocked)
{
    for (const QPointer<QWidget>& w : std::as_const(disabled_))
        if (w)
            w->setEnabled(true);
    disabled_.clear();
    page_->setEnabled(true);
    if (!blocked)
        return;
    QLineEdit* scanner = Navigator::markedScannerInput(page_);
    if (!scanner) {
        // Nothing on a blocked page takes the keyboard either.
        page_->setEnabled(false);
        return;
    }
    // Everything but the scanner input and the widgets that hold it.
    for (QWidget* kept = scanner; kept != page_; kept = kept->parentWidget())
        for (QWidget* sibling : kept->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (sibling != kept && sibling->isEnabled() && !sibling->isWindow()) {
                sibling->setEnabled(false);
                disabled_.append(sibling);
            }
}

bool MyConnectivityWidgetWrapper::bannerShown() const { return !banner_->isHidden(); }
bool MyConnectivityWidgetWrapper::interactionBlocked() const { return !dim_->isHidden(); }

void MyConnectivityWidgetWrapper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MyConnectivityWidgetWrapper::place()
{
    page_->setGeometry(rect());
    dim_->setGeometry(rect());
    banner_->setGeometry(0, height() - 50, width(), 50);
    dim_->raise();
    banner_->raise();
}

} // namespace znt::gui

#include "gui/tools/connectivity_wrapper.h"

#include "util/global_values.h"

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
    // Nothing on a blocked page takes the keyboard either.
    page_->setEnabled(!(offline && disableInteraction_));
    place();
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

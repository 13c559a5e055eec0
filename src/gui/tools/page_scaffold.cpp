#include "gui/tools/page_scaffold.h"

#include "util/global_values.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// A title bar whose left and right sides take the width of the wider of the two.
class TitleBar : public QWidget {
public:
    using QWidget::QWidget;
    void setSides(QWidget* left, QWidget* right)
    {
        left_ = left;
        right_ = right;
        balance();
    }

protected:
    bool event(QEvent* event) override
    {
        // Asked for whenever what stands at a side changes.
        if (event->type() == QEvent::LayoutRequest)
            balance();
        return QWidget::event(event);
    }

private:
    void balance()
    {
        if (!left_ || !right_)
            return;
        const int side = std::max(left_->sizeHint().width(), right_->sizeHint().width());
        left_->setMinimumWidth(side);
        right_->setMinimumWidth(side);
    }

    QWidget* left_ = nullptr;
    QWidget* right_ = nullptr;
};

} // namespace

PageScaffold::PageScaffold(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), body_(body)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new TitleBar(this);
    bar_->setObjectName(QStringLiteral("titleBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setMinimumHeight(56);
    setTitleBarColor(QColor::fromRgba(colors::firstColor));
    barLayout_ = new QHBoxLayout(bar_);
    barLayout_->setContentsMargins(8, 4, 8, 4);

    // The two sides are kept equally wide (TitleBar), so the titles are centred on the bar
    // whatever stands at either side.
    auto* left = new QWidget(bar_);
    left->setObjectName(QStringLiteral("titleBarLeft"));
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leading_ = new QToolButton(left);
    leading_->setObjectName(QStringLiteral("leadingButton"));
    leading_->setAutoRaise(true);
    leading_->setCursor(Qt::PointingHandCursor);
    leading_->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 24px; border: none; }"));
    leading_->hide();
    connect(leading_, &QToolButton::clicked, this, [this] {
        if (back_)
            back_();
        else if (drawerFactory_)
            openDrawer();
    });
    leftLayout->addWidget(leading_);
    leftLayout->addStretch(1);
    barLayout_->addWidget(left);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new QLabel(title, bar_);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 600;"));
    subtitle_ = new QLabel(bar_);
    subtitle_->setObjectName(QStringLiteral("pageSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    subtitle_->hide();
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    barLayout_->addLayout(titles, 1);

    auto* right = new QWidget(bar_);
    right->setObjectName(QStringLiteral("titleBarRight"));
    actionsLayout_ = new QHBoxLayout(right);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(8);
    actionsLayout_->addStretch(1);
    barLayout_->addWidget(right);
    static_cast<TitleBar*>(bar_)->setSides(left, right);

    layout->addWidget(bar_);
    body_->setParent(this);
    layout->addWidget(body_, 1);
}

void PageScaffold::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void PageScaffold::setTitleBarColor(const QColor& color)
{
    bar_->setStyleSheet(QStringLiteral("QWidget#titleBar { background: %1; }").arg(color.name()));
}

void PageScaffold::setDrawer(DrawerFactory factory)
{
    drawerFactory_ = std::move(factory);
    leading_->setText(QStringLiteral("☰"));
    leading_->setToolTip(QStringLiteral("Menu"));
    leading_->show();
}

void PageScaffold::setBackAction(std::function<void()> action)
{
    back_ = std::move(action);
    leading_->setText(QStringLiteral("←"));
    leading_->setToolTip(QStringLiteral("Retour"));
    leading_->show();
}

void PageScaffold::addAction(QWidget* widget)
{
    widget->setParent(actionsLayout_->parentWidget());
    actionsLayout_->addWidget(widget);
}

void PageScaffold::openDrawer()
{
    if (!drawerFactory_ || (drawer_ && drawer_->isOpen()))
        return;
    QWidget* content = drawerFactory_();
    content->setMaximumWidth(320);
    content->setMinimumWidth(280);
    Overlay::Options o;
    o.alignment = Qt::AlignLeft | Qt::AlignTop;
    o.fillHeight = true;
    drawer_ = new Overlay(this, content, o);
}

} // namespace znt::gui

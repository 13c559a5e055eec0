#include "gui/menu/drawer_page.h"

#include "gui/menu/lateral_menu_page.h"
#include "gui/tools/navigator.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/spinner.h"
#include "gui/tools/title_check_box.h"
#include "util/global_values.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace znt::gui {

DrawerPage::DrawerPage(const QString& title, User user, std::shared_ptr<Auth> auth, int drawerIndex, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), drawerIndex_(drawerIndex)
{
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("pageBody"));
    connectivity_ = new MyConnectivityWidgetWrapper(body_);
    scaffold_ = new PageScaffold(title, connectivity_, this);
    scaffold_->setDrawer([this] { return new LateralMenuPage(user_, auth_, drawerIndex_); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
}

QPushButton* DrawerPage::addTitleButton(const QString& text, const QString& objectName)
{
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid white;"
                                    " border-radius: 16px; padding: 6px 14px; font-weight: 700; }"));
    scaffold_->addAction(b);
    return b;
}

QPushButton* DrawerPage::addTitleIconButton(const QString& text, const QString& objectName, const QIcon& icon, int iconSize)
{
    QPushButton* b = addTitleButton(text, objectName);
    b->setIcon(icon);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; font-size: 16px;"
                                    " padding: 4px 10px; border-radius: 8px; }"
                                    " QPushButton:hover { background: rgba(255,255,255,40); }")
                         .arg(QColor::fromRgba(colors::firstColor).name()));
    return b;
}

QCheckBox* DrawerPage::addTitleCheckBox(const QString& text, const QString& objectName)
{
    auto* c = new TitleCheckBox(text);
    c->setObjectName(objectName);
    scaffold_->addAction(c);
    return c;
}

QVBoxLayout* DrawerPage::whiteBody(int topMargin)
{
    body_->setStyleSheet(QStringLiteral("QWidget#pageBody { background: white; }"));
    body_->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, topMargin, 0, 0);
    return layout;
}

QStackedWidget* DrawerPage::whiteLoadingStack(const QString& spinnerName)
{
    auto* stack = new QStackedWidget;
    stack->addWidget(spinnerBox(spinnerName));
    whiteBody()->addWidget(stack, 1);
    // The page's inputs show with its loaded view: the first one takes the keyboard then.
    connect(stack, &QStackedWidget::currentChanged, this, [this] {
        if (Navigator* nav = Navigator::of(this))
            nav->offerFirstInput(this);
    });
    return stack;
}

void DrawerPage::loadWhenFirstShown(std::function<void()> load) { firstShowLoad_ = std::move(load); }

void DrawerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!firstShowLoad_)
        return;
    // Once, right after the first frame is shown.
    QTimer::singleShot(0, this, std::exchange(firstShowLoad_, nullptr));
}

} // namespace znt::gui

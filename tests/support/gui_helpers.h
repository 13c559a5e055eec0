#pragma once

#include "gui/menu/drawer_page.h"
#include "gui/menu/expandable_onglet.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/toast.h"
#include "gui/tools/page_scaffold.h"

#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QToolButton>

namespace testing_support {

// The message of a refused sign-in, as the user reads it.
inline const QString kSignInFailure =
    QStringLiteral("L'e-mail ou le mot de passe que vous avez entré n'est pas correct.\n\nVeuillez réessayer s'il vous plait.");

// The drawer of the page `menu` shows, opened by a click on its title bar's button.
inline znt::gui::LateralMenuPage* openDrawer(znt::gui::MenuPage* menu)
{
    auto* page = qobject_cast<znt::gui::DrawerPage*>(menu->page());
    if (!page)
        return nullptr;
    QTest::mouseClick(page->scaffold()->findChild<QToolButton*>(QStringLiteral("leadingButton")), Qt::LeftButton);
    znt::gui::Overlay* drawer = page->scaffold()->drawer();
    return drawer ? qobject_cast<znt::gui::LateralMenuPage*>(drawer->content()) : nullptr;
}

// The drawer's tabs from top to bottom; a group's title as "[title]".
inline QStringList drawerTabTitles(znt::gui::LateralMenuPage* drawer)
{
    QStringList out;
    for (QWidget* w : drawer->findChildren<QWidget*>()) {
        if (auto* g = qobject_cast<znt::gui::ExpandableOnglet*>(w))
            out << QStringLiteral("[") + g->title() + QStringLiteral("]");
        else if (auto* t = qobject_cast<znt::gui::Onglet*>(w))
            out << t->title();
    }
    return out;
}

// The messages of the open dialogs, bottom to top.
inline QStringList dialogMessages(const znt::gui::Navigator& navigator)
{
    QStringList out;
    for (znt::gui::Overlay* o : navigator.overlays())
        if (auto* label = o->findChild<QLabel*>(QStringLiteral("dialogMessage")))
            out << label->text();
    return out;
}

// The texts of the named labels under `root` that show, one after the other (a row of pieces).
inline QString shownTexts(const QWidget* root, std::initializer_list<const char*> names)
{
    QString text;
    for (const char* name : names)
        if (auto* label = root->findChild<QLabel*>(QString::fromLatin1(name)); label && label->isVisibleTo(root))
            text += label->text();
    return text;
}

// The price side of the trade-in form's banner, as shown.
inline QString priceBannerText(const QWidget* form)
{
    return shownTexts(form, {"bannerBase", "bannerBonus", "bannerSupplement", "bannerTotal"});
}

// The topmost open dialog of the window, or nullptr.
inline znt::gui::Overlay* topDialog(const znt::gui::Navigator* nav)
{
    const QList<znt::gui::Overlay*> overlays = nav->overlays();
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
        if ((*it)->isOpen() && (*it)->findChild<QLabel*>(QStringLiteral("dialogMessage")))
            return *it;
    return nullptr;
}

// A label of a dialog by its object name ("dialogTitle", "dialogMessage"); empty when missing.
inline QString dialogLabel(const znt::gui::Overlay* dialog, const char* name)
{
    const QLabel* l = dialog ? dialog->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return l ? l->text() : QString();
}

// The text of the toast on show, or nothing.
inline std::optional<QString> shownToast(const znt::gui::Navigator* nav)
{
    for (znt::gui::Toast* t : nav->findChildren<znt::gui::Toast*>())
        if (t->isVisible())
            return t->text();
    return std::nullopt;
}

} // namespace testing_support

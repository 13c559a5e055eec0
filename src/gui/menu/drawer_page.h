#pragma once

#include "models/user.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QIcon;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace znt {
class Auth;
}

namespace znt::gui {

class MyConnectivityWidgetWrapper;
class PageScaffold;

// The frame of a working page of the menu: a title bar with the drawer button and the page's
// actions, a body under the offline overlay, and the drawer LateralMenuPage(user, auth, index).
// The pages fill `body()`.
class DrawerPage : public QWidget {
    Q_OBJECT
public:
    DrawerPage(const QString& title, User user, std::shared_ptr<Auth> auth, int drawerIndex, QWidget* parent = nullptr);

    const User& user() const { return user_; }
    const std::shared_ptr<Auth>& auth() const { return auth_; }
    int drawerIndex() const { return drawerIndex_; }
    PageScaffold* scaffold() const { return scaffold_; }
    MyConnectivityWidgetWrapper* connectivity() const { return connectivity_; }
    QWidget* body() const { return body_; }

protected:
    // An action of the title bar.
    QPushButton* addTitleButton(const QString& text, const QString& objectName);
    // A filled action in the first colour: the white icon, then the text.
    QPushButton* addTitleIconButton(const QString& text, const QString& objectName, const QIcon& icon, int iconSize);
    QCheckBox* addTitleCheckBox(const QString& text, const QString& objectName);

    // The body on white, laid out in a column with no side margins; its layout.
    QVBoxLayout* whiteBody(int topMargin = 0);
    // A white body holding only a stack whose first view is the loading spinner (named
    // `spinnerName`); the page adds its views once loaded, and the first input of the view
    // shown takes the keyboard (Navigator::offerFirstInput).
    QStackedWidget* whiteLoadingStack(const QString& spinnerName);
    // `load` runs once, right after the page's first frame is shown.
    void loadWhenFirstShown(std::function<void()> load);

    void showEvent(QShowEvent* event) override;

private:
    User user_;
    std::shared_ptr<Auth> auth_;
    int drawerIndex_;
    QWidget* body_;
    MyConnectivityWidgetWrapper* connectivity_;
    PageScaffold* scaffold_;
    std::function<void()> firstShowLoad_;
};

} // namespace znt::gui

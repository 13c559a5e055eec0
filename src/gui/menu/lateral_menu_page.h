#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QFrame>
#include <memory>

class QLabel;
class QToolButton;

namespace znt {
class Auth;
}

namespace znt::gui {

class ProgressRing;

// The navigation drawer of the working pages: the logo, the version and the update control,
// the signed-in user with the sign-out button, and the tabs the user's role may open. Built
// anew at each opening. A tab replaces the current route by a new menu on its page.
class LateralMenuPage : public QFrame {
    Q_OBJECT
public:
    LateralMenuPage(User user, std::shared_ptr<Auth> auth, int currentIndex, QWidget* parent = nullptr);

    int currentIndex() const { return currentIndex_; }

private:
    void openPage(int index);
    void showDialogDisconnect();
    void showUpdateState();

    User user_;
    std::shared_ptr<Auth> auth_;
    int currentIndex_;
    QToolButton* updateButton_;
    ProgressRing* progressRing_;
};

} // namespace znt::gui

#pragma once

#include "gui/menu/drawer_page.h"

#include <QCoroTask>
#include <QList>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace znt::gui {

// The staff accounts, reached from the menu (index 0, "Administrateur" only): every account
// in a fixed order (active before deactivated, then by role and username), the deactivated
// ones dimmed. The add icon opens an empty staff form, a row the form of its account.
class UsersPage : public DrawerPage {
    Q_OBJECT
public:
    UsersPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

    // The accounts in the order shown.
    const QList<User>& users() const { return users_; }
    QLabel* countLabel() const { return count_; }
    // The row buttons, in the order shown.
    QList<QWidget*> rows() const;
    bool isLoading() const;

    // Replaces the list (after the read) and draws it again.
    void setUsers(QList<User> users);

private:
    QCoro::Task<void> load();
    void redraw();
    void openForm(std::optional<User> edited);

    QList<User> users_;
    QLabel* count_;
    QStackedWidget* stack_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

} // namespace znt::gui

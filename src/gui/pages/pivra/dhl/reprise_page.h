#pragma once

#include "models/pivra/customer.h"
#include "models/user.h"

#include <QWidget>
#include <memory>

namespace znt {
class Auth;
}

namespace znt::gui {

class PageScaffold;

// The trade-in form of one parcel customer, opened by the DHL look-ups in place of the menu.
class ReprisePage : public QWidget {
    Q_OBJECT
public:
    ReprisePage(User user, std::shared_ptr<Auth> auth, Customer customer, QWidget* parent = nullptr);

    const User& user() const { return user_; }
    const std::shared_ptr<Auth>& auth() const { return auth_; }
    Customer& customer() { return customer_; }
    PageScaffold* scaffold() const { return scaffold_; }

private:
    User user_;
    std::shared_ptr<Auth> auth_;
    Customer customer_;
    PageScaffold* scaffold_;
};

} // namespace znt::gui

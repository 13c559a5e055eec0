#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace znt {

struct User;
struct Customer;
struct SponsorshipCode;
struct PointDeVente;
struct ContractLookup;

// The one data-access object of the session, made at the root and handed to every page. Its
// readers read through the database helpers, never show a dialog, print their failures and
// give absent, partial or empty results as each method says.
class Auth {
public:
    explicit Auth(QString webApiKey);

    const QString& webApiKey() const { return webApiKey_; }

    // ---- Staff accounts and session (auth_session.cpp) ----------------------------------
    QCoro::Task<bool> signInWithUsernameAndPassword(QString username, QString password);
    QCoro::Task<std::optional<QString>> firebaseSignInAnonymously();
    QCoro::Task<User> getUserInfos(QString username);
    QCoro::Task<QList<User>> getAllUsers();
    QCoro::Task<bool> signOut();
    // ---- end of staff accounts and session ----------------------------------------------



    // ---- Trade-in record readers (auth_customers.cpp, auth_sponsorship.cpp, auth_pdv.cpp)
    // ---- end of trade-in record readers -------------------------------------------------

private:
    QString webApiKey_;
};

} // namespace znt

#pragma once

#include "util/date_time.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace znt {

struct User;
struct Customer;
struct SponsorshipCode;
struct PointDeVente;
struct ContractLookup;
struct InOutOperation;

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
    // Forgets the remembered password ("keep_password"), then the stored login; the remembered
    // username stays. False at the first that could not be removed, the others then left as
    // they are.
    QCoro::Task<bool> signOut();

    // The check behind signInWithUsernameAndPassword, also telling whether the stored password
    // is still clear text (it is then replaced by its hash when the sign-in is recorded).
    struct SignInCheck {
        bool accepted = false;
        bool passwordIsClearText = false;
    };
    QCoro::Task<SignInCheck> checkUsernameAndPassword(QString username, QString password);
    // Records a successful sign-in: one partial update of the account with the anonymous user
    // id and the network time as last connection, plus the hash of `passwordToHash` when given.
    // Gives the time written; throws when the time or the write fails.
    QCoro::Task<DateTime> recordSignIn(QString username, QString userId, std::optional<QString> passwordToHash);
    // Takes up the anonymous session an earlier start kept (its refresh token, in the
    // preferences store under kSessionKey), refreshed now, when the process holds none yet:
    // the database then answers the reads made before the sign-in. Gives whether a session
    // is held; a failure is printed and leaves none.
    QCoro::Task<bool> resumeSession();
    static inline const QString kSessionKey = QStringLiteral("session_refresh_token");
    // ---- end of staff accounts and session ----------------------------------------------



    // ---- Trade-in record readers (auth_customers.cpp, auth_sponsorship.cpp, auth_pdv.cpp)
    // What a customer read does when it fails: print the error alone and give nothing, or
    // throw it for a caller that prints it its own way (the DHL page).
    enum class ReadFailure { Printed, Thrown };
    // The customer at fonaro/users/<userID> with his two referral codes; nothing when none is
    // stored, or when it or one of the codes it names could not be read (as `onFailure` says).
    // Leaves an encrypted copy in the preferences store under "getCustomerInfos_<userID>".
    QCoro::Task<std::optional<Customer>> getCustomerInfos(QString userID, ReadFailure onFailure = ReadFailure::Printed);
    // Every customer holding a contract number, in the answer's order, without referral
    // codes. A failed request fails the call.
    QCoro::Task<QList<Customer>> getAllCustomersWithContract();
    // The referral code stored under the id; every field absent when nothing is stored.
    QCoro::Task<SponsorshipCode> getSponsorshipCode(QString sponsorshipCodeID);
    // The same, but nothing for a stored value that is no record; a failed read still throws.
    QCoro::Task<std::optional<SponsorshipCode>> getReadableSponsorshipCode(QString sponsorshipCodeID);
    // Draws a six-letter code the index does not hold yet and registers it for the id.
    QCoro::Task<QString> generateRandomSponsorshipCode(QString sponsorshipCodeID);
    // The draws of generateRandomSponsorshipCode: a number from 0 to bound - 1. Unset, each
    // call makes a generator of its own without a fixed seed.
    void setRandomSource(std::function<quint32(quint32 bound)> source) { randomSource_ = std::move(source); }
    // Every sales point under ravelin/pdv, in stored order; with details also its e-mail,
    // staff, contracts and expired contracts. A failed request fails the call.
    QCoro::Task<QList<PointDeVente>> getAllPDV(bool withDetails);
    // The contract stored under `contractID` in some sales point's contracts, with that sales
    // point's key; both absent when none holds it. A failed request fails the call.
    QCoro::Task<ContractLookup> getContractInfos(QString contractID);

private:
    std::function<quint32(quint32 bound)> randomSource_;

public:
    // ---- end of trade-in record readers -------------------------------------------------

    // ---- Stock movements (auth_stock.cpp) ------------------------------------------------
    // Every movement not deleted, with its devices not deleted, in the order the database
    // gives them. A failed request or an answer that is no object fails the call.
    QCoro::Task<std::vector<std::shared_ptr<InOutOperation>>> getAllInOutOperations();
    // The movement stored under `key`, read as getAllInOutOperations reads each one; null when
    // it is deleted, gone or no record. A key the database cannot hold or a failed request
    // fails the call.
    QCoro::Task<std::shared_ptr<InOutOperation>> getInOutOperation(QString key);
    // ---- end of stock movements ----------------------------------------------------------

private:
    QString webApiKey_;
};

} // namespace znt

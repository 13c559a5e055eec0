#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace znt {

// The roles a staff account can have, in the order the form offers them.
inline const QStringList& staffRoles()
{
    static const QStringList roles{QStringLiteral("Administrateur"), QStringLiteral("Analyste"), QStringLiteral("Réparateur")};
    return roles;
}

// The username of a new account: the first name folded by removeDiacritics, followed by the
// first character of the last name in upper case ("Jean Luc" and "martin" give "jean_lucM").
// Nothing while either text is empty (the username then keeps its value).
std::optional<QString> deriveUsername(const QString& firstname, const QString& lastname);

// 8 characters drawn uniformly from letters and digits with a cryptographically secure
// source. Throws Error when the source fails.
QString generateStaffPassword();

// The values of the form at a save attempt: names and username trimmed, the password as typed.
struct StaffFormValues {
    QString firstname;
    QString lastname;
    QString username;
    QString password;
    QString role;
    qint64 state = 0;
};

// The message of the first check that fails, in the form's order, or nothing. In edit mode
// (`passwordRequired` false) an empty password field keeps the stored password and is not
// checked. A username that cannot be a database key is refused like an empty one.
std::optional<QString> staffFormError(const StaffFormValues& values, bool passwordRequired);

// The partial update of "zntools/users/<username>": "username", "password" (the hash, left out
// when the stored password is kept), "firstname", "lastname", "type", "state", in this order.
boost::json::object staffRecordUpdate(const StaffFormValues& values, const std::optional<QString>& passwordHash);

// The record path of an account, or nothing when its username is absent or no usable key.
std::optional<QString> staffRecordPath(const std::optional<QString>& username);

// The refusal of a new account whose username already has a record.
QString staffUsernameTakenMessage(const QString& username);

// After a sending of a new account whose outcome is unknown: what settles it.
QString staffAccountUnsettledMessage();
// What leaving the form with that sending unsettled would forget.
QString staffAccountUnsettledLeaveMessage(const QString& username);

// What a form that creates an account keeps from its sendings whose outcome is unknown, until
// one is known: the password last sent with its hash, so that the same password is sent again
// with the same salt, every record sent as it was marked (each of them found stored being the
// form's own account), and the mark of the last sending whose outcome is unknown.
struct UnsettledAccount {
    QString password;
    QString passwordHash;
    std::vector<boost::json::value> records;
    std::optional<QString> lastSending;
};

// Creates the account of `values`, with the password hash when given, marked by its `sending`
// (putMarkedRecord, cloud/own_record.h: a copy still on its way never lands after a press told
// that the account is saved), only while no record holds its username, or one of `ownRecords`
// (this form's earlier sendings, as marked, which it then replaces): gives false, writing
// nothing, when another does, also when another administrator created it between the read and
// the write (the write is conditional). Finding its very record stored, as marked by
// `lastUnsettled`, is a success. Throws UnsettledWrite when a write got no answer, znt::Error
// when the username is no usable key or the database fails.
QCoro::Task<bool> createStaffRecord(StaffFormValues values, std::optional<QString> passwordHash, QString sending,
                                    std::optional<QString> lastUnsettled, std::vector<boost::json::value> ownRecords = {});

// After an edit, a deactivation or a deletion of an account whose outcome is unknown: what it
// may have done, and what settles it.
QString staffEditUnsettledMessage();
QString staffDeactivationUnsettledMessage();
QString staffDeletionUnsettledMessage();
// The refusal of a write to an account found deleted when read again.
QString staffAccountGoneMessage(const QString& username);

} // namespace znt

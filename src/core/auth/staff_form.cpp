#include "auth/staff_form.h"

#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "util/diacritics.h"

#include <openssl/rand.h>

namespace znt {

std::optional<QString> deriveUsername(const QString& firstname, const QString& lastname)
{
    if (firstname.isEmpty() || lastname.isEmpty())
        return std::nullopt;
    const qsizetype initial = lastname.at(0).isHighSurrogate() && lastname.size() > 1 ? 2 : 1;
    return removeDiacritics(firstname) + lastname.left(initial).toUpper();
}

QString generateStaffPassword()
{
    static const QString alphabet = QStringLiteral("AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz1234567890");
    const int n = int(alphabet.size()); // 62
    // Bytes at or above the largest multiple of 62 are drawn again, so that every character
    // is equally likely.
    const int limit = 256 - 256 % n;
    QString out;
    while (out.size() < 8) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw Error(QStringLiteral("La source aléatoire du système ne répond pas."));
        for (unsigned char b : bytes)
            if (int(b) < limit && out.size() < 8)
                out.append(alphabet.at(int(b) % n));
    }
    return out;
}

std::optional<QString> staffFormError(const StaffFormValues& v, bool passwordRequired)
{
    if (v.firstname.trimmed().isEmpty())
        return QStringLiteral("Le prénom de l'utilisateur est invalide.");
    if (v.lastname.trimmed().isEmpty())
        return QStringLiteral("Le nom de famille de l'utilisateur est invalide.");
    if (v.username.trimmed().isEmpty() || !isValidDbKey(v.username.trimmed()))
        return QStringLiteral("L'identifiant de l'utilisateur est invalide.");
    if ((passwordRequired || !v.password.isEmpty()) && (v.password.isEmpty() || v.password == QLatin1String(" ")))
        return QStringLiteral("Le mot de passe de l'utilisateur est invalide.");
    if (v.role.isEmpty())
        return QStringLiteral("Le type d'utilisateur est invalide.");
    return std::nullopt;
}

boost::json::object staffRecordUpdate(const StaffFormValues& v, const std::optional<QString>& passwordHash)
{
    auto text = [](const QString& s) { return boost::json::value(s.toStdString()); };
    boost::json::object o;
    o["username"] = text(v.username);
    if (passwordHash)
        o["password"] = text(*passwordHash);
    o["firstname"] = text(v.firstname.trimmed());
    o["lastname"] = text(v.lastname.trimmed());
    o["type"] = text(v.role);
    o["state"] = v.state;
    return o;
}

std::optional<QString> staffRecordPath(const std::optional<QString>& username)
{
    if (!username || username->isEmpty())
        return std::nullopt;
    return dbPath(u"zntools/users", {*username});
}

QString staffUsernameTakenMessage(const QString& username)
{
    return QStringLiteral("Un compte existe déjà avec l'identifiant « %1 ». Modifiez le prénom ou le nom, ou modifiez le compte existant depuis la liste des utilisateurs.")
        .arg(username);
}

QCoro::Task<bool> createStaffRecord(StaffFormValues values, std::optional<QString> passwordHash)
{
    const std::optional<QString> path = staffRecordPath(values.username);
    if (!path)
        throw Error(QStringLiteral("L'identifiant de l'utilisateur est invalide."));
    // A node that changes between the read and the write is read again: it may have been
    // created (then the name is taken) or created and deleted; a few rounds settle it.
    constexpr int kRounds = 5;
    Database& db = Cloud::instance().database();
    const boost::json::value record = staffRecordUpdate(values, passwordHash);
    bool refused = false; // a write of the record got 412
    for (int round = 0; round < kRounds; ++round) {
        const Database::TaggedValue current = co_await db.getWithEtag(*path);
        // After a 412 the node may hold the very record written here (its hash salted here):
        // the first copy of the write landed and its answer was lost, and the network layer's
        // resend of it met the node it had just created.
        if (current.value)
            co_return refused && *current.value == record;
        const bool created = co_await db.putIfMatch(*path, record, current.etag);
        if (created)
            co_return true;
        refused = true;
    }
    throw Error(QStringLiteral("Le compte %1 change sans cesse dans la base de données ; réessayez.").arg(values.username));
}

} // namespace znt

#include "auth/staff_form.h"

#include "cloud/database_path.h"
#include "cloud/own_record.h"
#include "error.h"
#include "util/diacritics.h"

#include <openssl/rand.h>
#include <algorithm>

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

QString staffAccountUnsettledMessage()
{
    return QStringLiteral("Le compte a peut-être été créé : appuyez de nouveau sur «\u00A0Valider\u00A0» pour le vérifier et le compléter.");
}

QString staffAccountUnsettledLeaveMessage(const QString& username)
{
    return QStringLiteral("Le compte «\u00A0%1\u00A0» a peut-être été créé, sans que ce soit confirmé. Une fois la page quittée, "
                          "«\u00A0Valider\u00A0» ne pourra plus le vérifier ni le compléter.")
        .arg(username);
}

QCoro::Task<bool> createStaffRecord(StaffFormValues values, std::optional<QString> passwordHash, QString sending,
                                    std::optional<QString> lastUnsettled, std::vector<boost::json::value> ownRecords)
{
    std::optional<QString> path = staffRecordPath(values.username);
    if (!path)
        throw Error(QStringLiteral("L'identifiant de l'utilisateur est invalide."));
    boost::json::object record = staffRecordUpdate(values, passwordHash);
    std::function<bool(const boost::json::value&)> own = [ownRecords = std::move(ownRecords)](const boost::json::value& stored) {
        return std::find(ownRecords.begin(), ownRecords.end(), stored) != ownRecords.end();
    };
    const QString busy = QStringLiteral("Le compte %1 change sans cesse dans la base de données ; réessayez.").arg(values.username);
    co_return co_await putMarkedRecord(std::move(*path), std::move(record), std::move(sending), std::move(lastUnsettled),
                                       std::move(own), busy);
}

QString staffEditUnsettledMessage()
{
    return QStringLiteral("Le compte a peut-être été modifié : appuyez de nouveau sur «\u00A0Valider\u00A0» pour enregistrer "
                          "ce qui est affiché, ou revenez à la liste des utilisateurs pour voir le compte enregistré.");
}

QString staffDeactivationUnsettledMessage()
{
    return QStringLiteral("Le compte a peut-être été désactivé : désactivez-le de nouveau pour le terminer, ou revenez à la "
                          "liste des utilisateurs pour le vérifier.");
}

QString staffDeletionUnsettledMessage()
{
    return QStringLiteral("Le compte a peut-être été supprimé : supprimez-le de nouveau pour le terminer, ou revenez à la "
                          "liste des utilisateurs pour le vérifier.");
}

QString staffAccountGoneMessage(const QString& username)
{
    return QStringLiteral("Le compte «\u00A0%1\u00A0» a été supprimé : il ne peut plus être modifié. Revenez à la liste des "
                          "utilisateurs.")
        .arg(username);
}

} // namespace znt

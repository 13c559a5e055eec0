#include "auth/password_hash.h"

#include "error.h"

#include <argon2.h>
#include <openssl/rand.h>
#include <QByteArray>
#include <QRegularExpression>

namespace znt {

namespace {
constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19456;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;

// The costs a stored hash may ask for. The costs come from the stored record and the hash is
// computed on the spot, so a record asking for more (say four billion passes) is refused
// rather than freezing the sign-in.
constexpr quint64 kMaxMemoryKiB = 65536;
constexpr quint64 kMaxTimeCost = 10;
constexpr quint64 kMaxLanes = 4;

const QRegularExpression& encodedForm()
{
    static const QRegularExpression form(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d+),t=(\\d+),p=(\\d+)\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    return form;
}

bool costsWithinBounds(const QRegularExpressionMatch& m)
{
    auto within = [&m](int group, quint64 max) {
        bool ok = false;
        const quint64 v = m.capturedView(group).toULongLong(&ok);
        return ok && v >= 1 && v <= max;
    };
    return within(1, kMaxMemoryKiB) && within(2, kMaxTimeCost) && within(3, kMaxLanes);
}
} // namespace

QString hashPassword(const QString& password)
{
    const QByteArray pwd = password.toUtf8();
    unsigned char salt[kSaltSize];
    if (RAND_bytes(salt, int(kSaltSize)) != 1)
        throw Error(QStringLiteral("Mot de passe : pas de source aléatoire."));
    QByteArray encoded(int(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltSize, kHashSize, Argon2_id)), '\0');
    const int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, pwd.constData(), size_t(pwd.size()), salt,
                                         kSaltSize, kHashSize, encoded.data(), size_t(encoded.size()));
    if (rc != ARGON2_OK)
        throw Error(QStringLiteral("Mot de passe : le hachage a échoué (%1).").arg(QString::fromUtf8(argon2_error_message(rc))));
    return QString::fromLatin1(encoded.constData()); // NUL-terminated
}

bool isPasswordHash(const QString& stored)
{
    return encodedForm().match(stored).hasMatch();
}

bool verifyPassword(const QString& stored, const QString& typed)
{
    const QRegularExpressionMatch form = encodedForm().match(stored);
    if (!form.hasMatch())
        return stored == typed;
    if (!costsWithinBounds(form))
        return false;
    const QByteArray encoded = stored.toLatin1();
    const QByteArray pwd = typed.toUtf8();
    return argon2id_verify(encoded.constData(), pwd.constData(), size_t(pwd.size())) == ARGON2_OK;
}

} // namespace znt

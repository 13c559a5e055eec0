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
    static const QRegularExpression form(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=\\d+,t=\\d+,p=\\d+\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    return form.match(stored).hasMatch();
}

bool verifyPassword(const QString& stored, const QString& typed)
{
    if (!isPasswordHash(stored))
        return stored == typed;
    const QByteArray encoded = stored.toLatin1();
    const QByteArray pwd = typed.toUtf8();
    return argon2id_verify(encoded.constData(), pwd.constData(), size_t(pwd.size())) == ARGON2_OK;
}

} // namespace znt

#include "settings/secure_store.h"

#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <boost/json/object.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

namespace znt {

namespace {

namespace bj = boost::json;

constexpr char kMagic[] = "ZNTS1";
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// AES-256-GCM. Layout: magic, nonce, tag, cipher text.
QByteArray seal(const QByteArray& key, const QByteArray& plain)
{
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        throw Error(QStringLiteral("Préférences : pas de source aléatoire."));
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                        reinterpret_cast<const unsigned char*>(key.constData()),
                                        reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        throw Error(QStringLiteral("Préférences : chiffrement impossible."));
    return QByteArray(kMagic) + nonce + tag + cipher;
}

std::optional<QByteArray> unseal(const QByteArray& key, const QByteArray& sealed)
{
    const qsizetype head = qsizetype(sizeof kMagic - 1);
    if (sealed.size() < head + kNonceSize + kTagSize || !sealed.startsWith(kMagic))
        return std::nullopt;
    const QByteArray nonce = sealed.mid(head, kNonceSize);
    QByteArray tag = sealed.mid(head + kNonceSize, kTagSize);
    const QByteArray cipher = sealed.mid(head + kNonceSize + kTagSize);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                        reinterpret_cast<const unsigned char*>(key.constData()),
                                        reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

// All values in one encrypted file, rewritten whole (atomically) at each change; the random
// key sits beside it in a file readable only by the user.
class FileStore final : public SecureStore {
public:
    explicit FileStore(const QString& folder)
        : dataPath_(folder + QStringLiteral("/preferences.enc")), keyPath_(folder + QStringLiteral("/preferences.key"))
    {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        bj::object values = load();
        if (auto* v = values.if_contains(key.toStdString()); v && v->is_string())
            co_return json::toQString(v->get_string());
        co_return std::nullopt;
    }

    QCoro::Task<bool> write(QString key, QString value) override
    {
        try {
            bj::object values = load();
            values[key.toStdString()] = value.toStdString();
            co_return save(values);
        } catch (const Error&) {
            co_return false;
        }
    }

    QCoro::Task<bool> remove(QString key) override
    {
        try {
            bj::object values = load();
            values.erase(key.toStdString());
            co_return save(values);
        } catch (const Error&) {
            co_return false;
        }
    }

private:
    QByteArray key(bool create)
    {
        QFile f(keyPath_);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray k = f.readAll();
            if (k.size() == kKeySize)
                return k;
        }
        if (!create)
            return {};
        QByteArray k(kKeySize, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), kKeySize) != 1)
            throw Error(QStringLiteral("Préférences : pas de source aléatoire."));
        QSaveFile out(keyPath_);
        if (!out.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Préférences : clé impossible à écrire."));
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(k);
        if (!out.commit())
            throw Error(QStringLiteral("Préférences : clé impossible à écrire."));
        return k;
    }

    bj::object load()
    {
        QFile f(dataPath_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray k = key(false);
        if (k.isEmpty())
            return {};
        auto plain = unseal(k, f.readAll());
        if (!plain)
            return {};
        try {
            bj::value v = json::parse(*plain);
            if (v.is_object())
                return v.get_object();
        } catch (const Error&) {
        }
        return {};
    }

    bool save(const bj::object& values)
    {
        QByteArray sealed = seal(key(true), json::toJsonBytes(values));
        QSaveFile out(dataPath_);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(sealed);
        return out.commit();
    }

    QString dataPath_;
    QString keyPath_;
};

// The OS keyring through QtKeychain.
class KeychainStore final : public SecureStore {
public:
    explicit KeychainStore(QString service) : service_(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
        const bool done = co_await finished(*job);
        if (!done || job->error() != QKeychain::NoError)
            co_return std::nullopt;
        co_return job->textData();
    }

    QCoro::Task<bool> write(QString key, QString value) override
    {
        auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
        job->setTextData(value);
        const bool done = co_await finished(*job);
        co_return done && job->error() == QKeychain::NoError;
    }

    QCoro::Task<bool> remove(QString key) override
    {
        auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
        const bool done = co_await finished(*job);
        // A key that was never stored is removed all the same.
        co_return done && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    }

    // Whether a keyring answers at all: one read within two seconds.
    static QCoro::Task<bool> answers(QString service)
    {
        auto job = makeJob<QKeychain::ReadPasswordJob>(service, QStringLiteral("__probe__"));
        const bool done = co_await finished(*job, std::chrono::milliseconds(2000));
        co_return done && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    }

private:
    // A job is deleted later, never under a signal it is still sending, and never by
    // itself: the caller reads its result after the wait.
    struct LaterDelete {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    template <typename Job>
    using JobPtr = std::unique_ptr<Job, LaterDelete>;

    template <typename Job>
    static JobPtr<Job> makeJob(const QString& service, const QString& key)
    {
        JobPtr<Job> job(new Job(service));
        job->setAutoDelete(false);
        job->setKey(key);
        return job;
    }

    // Starts the job and waits for its end; false when it has not ended within `timeout`
    // (-1: no limit).
    static QCoro::Task<bool> finished(QKeychain::Job& job, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
    {
        auto ended = qCoro(&job, &QKeychain::Job::finished, timeout);
        job.start();
        const auto result = co_await std::move(ended);
        co_return result.has_value();
    }

    QString service_;
};

} // namespace

std::unique_ptr<SecureStore> SecureStore::openFile(const QString& folder)
{
    return std::make_unique<FileStore>(folder);
}

QCoro::Task<std::unique_ptr<SecureStore>> SecureStore::open(QString mode, QString service, QString folder)
{
    if (mode == QLatin1String("auto")) {
        const bool keyring = co_await KeychainStore::answers(service);
        if (keyring)
            co_return std::make_unique<KeychainStore>(service);
    }
    co_return openFile(folder);
}

} // namespace znt

#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace znt {

// The preferences store: small texts by key, never in clear text on disk. Through the OS
// keyring when one answers, else an AES-256-GCM encrypted file whose random key sits in a
// file only the user can read.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Each gives true when the store reports success.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The encrypted-file store in `folder` (created when missing).
    static std::unique_ptr<SecureStore> openFile(const QString& folder);
    // `mode` "file": the encrypted file; "auto": the keyring of service `service` when it
    // answers, else the encrypted file in `folder`.
    static QCoro::Task<std::unique_ptr<SecureStore>> open(QString mode, QString service, QString folder);
};

} // namespace znt

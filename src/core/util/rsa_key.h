#pragma once

#include <QByteArray>
#include <memory>

struct evp_pkey_st;

namespace znt {

// An RSA key (private, or public only) for RS256 signatures: PKCS#1 v1.5 over SHA-256, as
// JSON web tokens use them. Built on OpenSSL. Throws znt::Error on a key that does not load.
class RsaKey {
public:
    static RsaKey generate(int bits = 2048);
    static RsaKey fromPrivatePem(const QByteArray& pem); // PKCS#8 (or traditional) PEM
    static RsaKey fromPublicPem(const QByteArray& pem);  // SubjectPublicKeyInfo PEM

    bool hasPrivateKey() const { return private_; }
    QByteArray privatePem() const; // PKCS#8 PEM; secret, never printed
    QByteArray publicPem() const;

    QByteArray signSha256(const QByteArray& data) const;
    bool verifySha256(const QByteArray& data, const QByteArray& signature) const;

private:
    RsaKey(std::shared_ptr<evp_pkey_st> key, bool isPrivate) : key_(std::move(key)), private_(isPrivate) {}
    std::shared_ptr<evp_pkey_st> key_;
    bool private_ = false;
};

// Base64url without padding, the encoding of the parts of a JSON web token.
QByteArray base64Url(const QByteArray& bytes);
QByteArray fromBase64Url(const QByteArray& text, bool* ok = nullptr);

} // namespace znt

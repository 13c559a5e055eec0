#include "util/rsa_key.h"

#include "error.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace znt {

namespace {

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

QByteArray readBio(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

BioPtr memoryBio(const QByteArray& bytes = {})
{
    return BioPtr(bytes.isNull() ? BIO_new(BIO_s_mem()) : BIO_new_mem_buf(bytes.constData(), int(bytes.size())), BIO_free);
}

} // namespace

RsaKey RsaKey::generate(int bits)
{
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key)
        throw Error(QStringLiteral("Clé RSA : la génération a échoué."));
    return RsaKey(own(key), true);
}

RsaKey RsaKey::fromPrivatePem(const QByteArray& pem)
{
    BioPtr bio = memoryBio(pem);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        throw Error(QStringLiteral("Clé RSA : la clé privée n'est pas une clé RSA au format PEM."));
    }
    return RsaKey(own(key), true);
}

RsaKey RsaKey::fromPublicPem(const QByteArray& pem)
{
    BioPtr bio = memoryBio(pem);
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        throw Error(QStringLiteral("Clé RSA : la clé publique n'est pas une clé RSA au format PEM."));
    }
    return RsaKey(own(key), false);
}

QByteArray RsaKey::privatePem() const
{
    if (!private_)
        throw Error(QStringLiteral("Clé RSA : pas de clé privée."));
    BioPtr bio = memoryBio();
    if (!PEM_write_bio_PKCS8PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr))
        throw Error(QStringLiteral("Clé RSA : écriture impossible."));
    return readBio(bio.get());
}

QByteArray RsaKey::publicPem() const
{
    BioPtr bio = memoryBio();
    if (!PEM_write_bio_PUBKEY(bio.get(), key_.get()))
        throw Error(QStringLiteral("Clé RSA : écriture impossible."));
    return readBio(bio.get());
}

QByteArray RsaKey::signSha256(const QByteArray& data) const
{
    if (!private_)
        throw Error(QStringLiteral("Clé RSA : pas de clé privée."));
    MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                          size_t(data.size())) != 1)
        throw Error(QStringLiteral("Clé RSA : la signature a échoué."));
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1)
        throw Error(QStringLiteral("Clé RSA : la signature a échoué."));
    signature.truncate(qsizetype(size));
    return signature;
}

bool RsaKey::verifySha256(const QByteArray& data, const QByteArray& signature) const
{
    MdCtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
        == 1;
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromBase64Url(const QByteArray& text, bool* ok)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (ok)
        *ok = bool(result);
    return result ? *result : QByteArray();
}

} // namespace znt

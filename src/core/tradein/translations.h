#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace znt {

struct CompanyIdentity;

// The customer-facing texts of the contract document and of the mails to customers and
// referrers: language ("fr", "en", "nl") → text key → text. Every language holds the same keys.
// A value of this class never changes once built.
class Translations {
public:
    // The table in `json` (an object of the three languages, each an object of key → text), with
    // the company markers {judicial_district} and {brand_site} replaced by `company`'s values.
    // Throws znt::Error when the text is no such table, a language is missing or holds other keys
    // than the first, a text is empty or not a text, or a marker is left over.
    static Translations fromJson(const QByteArray& json, const CompanyIdentity& company);
    // The table bundled with the application (":/assets/texts/translations.json").
    static Translations fromResource(const CompanyIdentity& company);

    // The text of `key` in `language`. Throws znt::Error for a language that is absent or not
    // exactly "fr", "en" or "nl", and for a key the table does not hold.
    const QString& text(const std::optional<QString>& language, const QString& key) const;
    // Every key, in the order of the table's first language.
    const QStringList& keys() const { return keys_; }

    static const std::array<QString, 3>& languages();

private:
    std::array<QHash<QString, QString>, 3> tables_; // in the order of languages()
    QStringList keys_;
};

// The application's table, read from the bundled resource at its first use with the company
// identity of the process's settings (Cloud::instance()), then kept unchanged.
const Translations& translations();

// translations().text(language, key): what the contract and the mails call.
const QString& translationText(const std::optional<QString>& language, const QString& key);

} // namespace znt

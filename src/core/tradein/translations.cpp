#include "tradein/translations.h"

#include "cloud/cloud.h"
#include "error.h"
#include "json/json_value.h"
#include "settings/settings.h"
#include "util/core_assets.h"

#include <boost/json/object.hpp>
#include <QFile>
#include <QRegularExpression>

namespace znt {

namespace bj = boost::json;

namespace {

int languageIndex(const std::optional<QString>& language)
{
    const auto& all = Translations::languages();
    if (language)
        for (std::size_t i = 0; i < all.size(); ++i)
            if (*language == all[i])
                return static_cast<int>(i);
    return -1;
}

QString fill(QString text, const CompanyIdentity& company)
{
    text.replace(QLatin1String("{judicial_district}"), company.judicialDistrict);
    text.replace(QLatin1String("{brand_site}"), company.brandSite);
    return text;
}

} // namespace

const std::array<QString, 3>& Translations::languages()
{
    static const std::array<QString, 3> all{QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("nl")};
    return all;
}

Translations Translations::fromJson(const QByteArray& json, const CompanyIdentity& company)
{
    const bj::value root = json::parse(json, QStringLiteral("Textes"));
    if (!root.is_object())
        throw Error(QStringLiteral("Textes : la table n'est pas un objet JSON."));
    // A marker the company values did not fill, e.g. a misspelt "{brand_sit}".
    static const QRegularExpression marker(QStringLiteral("\\{[a-z_]+\\}"));

    Translations t;
    for (std::size_t i = 0; i < languages().size(); ++i) {
        const QString& language = languages()[i];
        const bj::value* table = json::member(root.get_object(), language.toStdString());
        if (!table || !table->is_object())
            throw Error(QStringLiteral("Textes : la langue « %1 » manque.").arg(language));
        QHash<QString, QString>& texts = t.tables_[i];
        for (const auto& entry : table->get_object()) {
            const QString key = json::toQString(entry.key());
            if (!entry.value().is_string() || entry.value().get_string().empty())
                throw Error(QStringLiteral("Textes : « %1 » n'a pas de texte en « %2 ».").arg(key, language));
            const QString text = fill(json::toQString(entry.value().get_string()), company);
            if (text.contains(marker))
                throw Error(QStringLiteral("Textes : « %1 » en « %2 » garde un repère non remplacé.").arg(key, language));
            texts.insert(key, text);
            if (i == 0)
                t.keys_.append(key);
        }
        if (texts.size() != t.keys_.size())
            throw Error(QStringLiteral("Textes : « %1 » n'a pas les mêmes clés que « %2 ».").arg(language, languages()[0]));
        for (const QString& key : std::as_const(t.keys_))
            if (!texts.contains(key))
                throw Error(QStringLiteral("Textes : « %1 » manque en « %2 ».").arg(key, language));
    }
    return t;
}

Translations Translations::fromResource(const CompanyIdentity& company)
{
    ensureCoreAssets();
    QFile file(QStringLiteral(":/assets/texts/translations.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Textes : la ressource des textes est introuvable."));
    return fromJson(file.readAll(), company);
}

const QString& Translations::text(const std::optional<QString>& language, const QString& key) const
{
    const int index = languageIndex(language);
    if (index < 0) {
        if (!language || language->isEmpty())
            throw Error(QStringLiteral("Textes : aucune langue donnée."));
        throw Error(QStringLiteral("Textes : aucun texte pour la langue « %1 ».").arg(*language));
    }
    const auto& table = tables_[static_cast<std::size_t>(index)];
    const auto found = table.constFind(key);
    if (found == table.constEnd())
        throw Error(QStringLiteral("Textes : la clé « %1 » n'existe pas.").arg(key));
    return found.value();
}

const Translations& translations()
{
    // A failed first build (no settings yet) throws and is tried again at the next use.
    static const Translations table = Translations::fromResource(Cloud::instance().settings().company);
    return table;
}

const QString& translationText(const std::optional<QString>& language, const QString& key)
{
    return translations().text(language, key);
}

} // namespace znt

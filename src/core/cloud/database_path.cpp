#include "cloud/database_path.h"

#include <QUrl>

namespace znt {

bool isValidDbKey(QStringView key)
{
    if (key.isEmpty())
        return false;
    for (QChar c : key) {
        char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return false;
        switch (u) {
        case u'.': case u'$': case u'#': case u'[': case u']': case u'/': case u'?':
            return false;
        default: break;
        }
    }
    return true;
}

std::optional<QString> dbKey(QStringView key)
{
    if (!isValidDbKey(key))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(key.toString()));
}

std::optional<QString> dbPath(QStringView base, std::initializer_list<QStringView> keys)
{
    QString path = base.toString();
    for (QStringView k : keys) {
        auto encoded = dbKey(k);
        if (!encoded)
            return std::nullopt;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += *encoded;
    }
    return path;
}

} // namespace znt

#include "cloud/database_path.h"

#include <QUrl>

namespace znt {

bool isValidDbKey(QStringView key)
{
    // A lone surrogate has no UTF-8 form: percent-encoding would turn it into "?", a
    // different key.
    if (key.isEmpty() || !key.isValidUtf16())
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

namespace {

std::optional<QString> joinKeys(QStringView base, std::initializer_list<QStringView> keys, bool encode)
{
    QString path = base.toString();
    for (QStringView k : keys) {
        if (!isValidDbKey(k))
            return std::nullopt;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += encode ? QString::fromLatin1(QUrl::toPercentEncoding(k.toString())) : k.toString();
    }
    return path;
}

} // namespace

std::optional<QString> dbPath(QStringView base, std::initializer_list<QStringView> keys)
{
    return joinKeys(base, keys, true);
}

std::optional<QString> dbBodyPath(QStringView base, std::initializer_list<QStringView> keys)
{
    return joinKeys(base, keys, false);
}

} // namespace znt

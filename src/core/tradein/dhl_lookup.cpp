/*
 * Turns a scanned or typed code into a customer's userID by reading the DHL entries stored under
 * fonaro/dhl. lookupCode first checks that the code, without spaces, is a whole number.
 * userIdForWaybill then reads the one entry keyed by that code, while userIdForImei reads the
 * whole node and takes the first text entry containing it. Both keep the part before the first " |
 * " and throw an Error when the stored value has an unexpected JSON kind.
 */
#include "tradein/dhl_lookup.h"

#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "json/json_value.h"

#include <limits>

namespace znt::dhl {

namespace bj = boost::json;

namespace {

// The spaces on both sides belong to the separator, so "abc|123" holds none.
const QString kSeparator = QStringLiteral(" | ");

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (base == 16 && u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (base == 16 && u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    return d < base ? d : -1;
}

bool isWholeNumber(QStringView text)
{
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    int base = 10;
    // Only a lowercase "0x" switches to hexadecimal, and it comes after the sign: "-0x10" is
    // accepted, while in "0X1F" the 'X' is no digit and the text is rejected.
    if (text.mid(i).startsWith(u"0x")) {
        base = 16;
        i += 2;
    }
    // A text with no digits after sign and prefix, such as "", "-" or "0x", is no number.
    if (i == text.size())
        return false;
    // The magnitude allowed: 2^63 - 1, or 2^63 with a minus sign.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        // Checks that value * base + d stays within limit before computing it, so nothing
        // overflows: "9223372036854775808" fails at its last digit, "-9223372036854775808" passes.
        if (d < 0 || value > (limit - quint64(d)) / quint64(base))
            return false;
        value = value * quint64(base) + quint64(d);
    }
    return true;
}

} // namespace

std::optional<QString> lookupCode(QStringView typed)
{
    QString code = typed.toString();
    // Only the space character goes; a tab left in the text makes isWholeNumber reject it.
    code.remove(QLatin1Char(' '));
    if (!isWholeNumber(code))
        return std::nullopt;
    return code;
}

QString dhlEntryUserId(QStringView entry)
{
    const qsizetype at = entry.indexOf(kSeparator);
    return (at < 0 ? entry : entry.left(at)).toString();
}

std::optional<QString> findDhlEntryContaining(const bj::object& node, QStringView code)
{
    // Searched in the stored UTF-8 bytes: no text is converted but the one found.
    const QByteArray needle = code.toUtf8();
    const std::string_view wanted(needle.constData(), std::size_t(needle.size()));
    for (const auto& entry : node) {
        if (!entry.value().is_string())
            continue;
        const bj::string& text = entry.value().get_string();
        if (std::string_view(text.data(), text.size()).find(wanted) != std::string_view::npos)
            return json::toQString(text);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> userIdForWaybill(QString code)
{
    const std::optional<QString> path = dbPath(u"fonaro/dhl", {code});
    if (!path)
        co_return std::nullopt;
    const std::optional<bj::value> stored = co_await firebaseGetData(GetDataArgs::atPath(*path));
    if (!stored || stored->is_null())
        co_return std::nullopt;
    if (!stored->is_string())
        throw Error(QStringLiteral("DHL : l'envoi %1 n'est pas enregistré sous forme de texte.").arg(code));
    const QString entry = json::toQString(stored->get_string());
    // Unlike dhlEntryUserId alone, an entry without the separator is taken to name no customer
    // rather than being a userID.
    if (!entry.contains(kSeparator))
        co_return std::nullopt;
    co_return dhlEntryUserId(entry);
}

QCoro::Task<std::optional<QString>> userIdForImei(QString code)
{
    // The whole node is read on each call, since an IMEI is looked for inside the entries' texts
    // and not in their keys.
    const std::optional<bj::value> stored = co_await firebaseGetData(GetDataArgs::atPath(QStringLiteral("fonaro/dhl")));
    if (!stored || stored->is_null())
        co_return std::nullopt;
    if (!stored->is_object())
        throw Error(QStringLiteral("DHL : les envois enregistrés ne forment pas une liste de clés."));
    const std::optional<QString> entry = findDhlEntryContaining(stored->get_object(), code);
    if (!entry)
        co_return std::nullopt;
    co_return dhlEntryUserId(*entry);
}

QString notLookedUpMessage(const QStringList& codes)
{
    QStringList lines;
    for (const QString& code : codes)
        lines << QStringLiteral("Le code %1, scanné pendant la recherche, n'a pas été recherché : scannez-le à nouveau").arg(code);
    return lines.join(QLatin1Char('\n'));
}

} // namespace znt::dhl

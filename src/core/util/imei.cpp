#include "util/imei.h"

namespace znt {

std::optional<QString> checkIMEIValidity(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString code;
    code.reserve(text->size());
    for (QChar c : *text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('/'))
            code.append(c);
    if (code.size() > 15)
        code.truncate(15);
    if (code.size() != 15)
        return std::nullopt;
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const char16_t c = code[i].unicode();
        if (c < u'0' || c > u'9') // ASCII digits only: other scripts' digits are no IMEI
            return std::nullopt;
        int digit = c - u'0';
        if (i % 2 == 1) {
            digit *= 2;
            digit = digit / 10 + digit % 10;
        }
        sum += digit;
    }
    if (sum % 10 != 0)
        return std::nullopt;
    return code;
}

} // namespace znt

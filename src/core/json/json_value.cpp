#include "json/json_value.h"

#include "error.h"
#include "json/json_writer.h"

#include <boost/json/parse.hpp>

namespace znt::json {

bj::value parse(std::string_view text, const QString& what)
{
    boost::system::error_code ec;
    bj::value v = bj::parse(bj::string_view(text.data(), text.size()), ec);
    if (ec)
        throw Error(QStringLiteral("%1 : réponse JSON invalide (%2)").arg(what, QString::fromStdString(ec.message())));
    return v;
}

bj::value parse(const QByteArray& text, const QString& what)
{
    return parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), what);
}

std::string valueAsUtf8(const bj::value& v)
{
    if (v.is_string())
        return std::string(v.get_string());
    if (v.is_double())
        return realText(v.get_double());
    return toJson(v);
}

QString valueAsText(const bj::value& v)
{
    if (v.is_string())
        return toQString(v.get_string());
    return QString::fromStdString(valueAsUtf8(v));
}

} // namespace znt::json

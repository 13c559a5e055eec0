#pragma once

// The pieces of the records' JSON and text forms, so that every record writes a kind of
// value the same way.

#include "json/json_value.h"
#include "util/date_time.h"
#include "util/time_of_day.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace znt::forms {

namespace bj = boost::json;

// ---- JSON form: an absent value is null, an absent date-time the text "null".
inline bj::value toJson(const std::optional<QString>& v) { return json::strOrNull(v); }
inline bj::value toJson(const std::optional<qint64>& v) { return json::numOrNull(v); }
inline bj::value toJson(const std::optional<double>& v) { return json::numOrNull(v); }
inline bj::value toJson(const std::optional<bool>& v) { return json::numOrNull(v); }
bj::value toJson(const std::optional<DateTime>& v);
bj::value toJson(const std::optional<TimeOfDay>& v); // "09:05:00"

// ---- Text form: an absent value is "null".
QString text(const std::optional<QString>& v);
QString text(const std::optional<qint64>& v);
QString text(const std::optional<double>& v); // 150.0, 80.5
QString text(const std::optional<bool>& v);
QString text(const std::optional<DateTime>& v);
QString text(const std::optional<TimeOfDay>& v); // "TimeOfDay(09:05)"
QString text(const std::optional<bj::array>& v); // "[a, b]"; an absent list "null"
QString text(const QList<double>& v);
QString text(const std::optional<QList<std::pair<QString, QString>>>& v); // "{k: v, k2: v2}"

// "[" the items' text forms joined by ", " "]".
template <typename T>
QString listText(const QList<T>& items)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += items[i].toString();
    }
    return out + QLatin1Char(']');
}

// A list of records as the list of their JSON maps.
template <typename T>
bj::array listJson(const QList<T>& items)
{
    bj::array out;
    out.reserve(std::size_t(items.size()));
    for (const T& item : items)
        out.emplace_back(item.toJson());
    return out;
}

// The lines of a text form: "label : value", or "label: value" for the labels written
// without a blank, joined by line feeds.
class TextLines {
public:
    TextLines& add(const char* label, const QString& value);
    TextLines& addTight(const char* label, const QString& value);
    template <typename T> TextLines& field(const char* label, const T& value) { return add(label, text(value)); }
    template <typename T> TextLines& tight(const char* label, const T& value) { return addTight(label, text(value)); }
    const QString& str() const { return out_; }

private:
    QString out_;
    bool first_ = true;
};

} // namespace znt::forms

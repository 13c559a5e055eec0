#pragma once

#include <boost/json/value.hpp>
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

namespace znt::json {

namespace bj = boost::json;

// Parses JSON text (UTF-8). Throws znt::Error naming `what` when the text is no JSON.
bj::value parse(std::string_view text, const QString& what = QStringLiteral("JSON"));
bj::value parse(const QByteArray& text, const QString& what = QStringLiteral("JSON"));

// The same for an answer that is read once and converted into records: the value and all it
// holds come from one arena of their own, taken in large blocks and given back at once when
// the last value that uses it is gone, instead of one allocation and one free per string,
// list and object. Such a value is safe to keep, move or change, but whatever part of it is
// kept for long keeps the whole arena: a record copies what it keeps with `detached`.
bj::value parseAnswer(std::string_view text, const QString& what);
bj::value parseAnswer(const QByteArray& text, const QString& what);

// The same parse, of a text given piece by piece as it arrives, into an arena as `parseAnswer`.
class AnswerParser {
public:
    AnswerParser();
    ~AnswerParser();
    AnswerParser(const AnswerParser&) = delete;
    AnswerParser& operator=(const AnswerParser&) = delete;
    void write(std::string_view piece); // after a fault in the text, the rest is skipped
    bj::value finish(const QString& what); // the value; throws as `parse` does

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A list with memory of its own (the default storage), for a record that keeps a list read
// from an answer: moved when it already has such memory, else copied.
bj::array detached(bj::array&& list);
bj::array detached(const bj::array& list);

inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline bj::string_view sv(const QByteArray& utf8)
{
    return bj::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
inline bj::value str(const QString& s)
{
    QByteArray utf8 = s.toUtf8();
    return bj::value(sv(utf8));
}
// A JSON value for an optional: null when absent.
inline bj::value strOrNull(const std::optional<QString>& s) { return s ? str(*s) : bj::value(nullptr); }
template <typename T> bj::value numOrNull(const std::optional<T>& v)
{
    return v ? bj::value(*v) : bj::value(nullptr);
}

// The value written as text, the way the field kinds see it: a string as itself, numbers
// as the writer prints them (12.0 stays "12.0"), true/false, "null", and JSON text for
// lists and objects.
QString valueAsText(const bj::value& v);
std::string valueAsUtf8(const bj::value& v);

// Member of an object, or nullptr.
inline const bj::value* member(const bj::object& o, std::string_view key)
{
    return o.if_contains(bj::string_view(key.data(), key.size()));
}

// Item `index` of a list, or nullptr past its end.
inline const bj::value* at(const bj::array& list, std::size_t index)
{
    return index < list.size() ? &list[index] : nullptr;
}

} // namespace znt::json

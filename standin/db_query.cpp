#include "db_query.h"

#include "db_tree.h"
#include "json/json_writer.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>

namespace standin {

namespace bj = boost::json;

namespace {

const char* const kParameters[] = {"orderBy", "startAt", "endAt", "equalTo", "limitToFirst", "limitToLast"};

// A key that reads as a 32-bit integer written canonically ("7", "-12"; not "07", "-0").
std::optional<std::int32_t> integerKey(std::string_view key)
{
    std::string_view digits = key.substr(key.starts_with('-') ? 1 : 0);
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || key.size() > 1)))
        return std::nullopt;
    std::int32_t n = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return n;
}

int sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

int compareKeys(std::string_view a, std::string_view b)
{
    auto ia = integerKey(a), ib = integerKey(b);
    if (ia && ib)
        return sign(*ia, *ib);
    if (ia || ib)
        return ia ? -1 : 1;
    return sign(a.compare(b), 0);
}

// null (or missing) < false < true < numbers < texts < objects and lists.
int rank(const bj::value* v)
{
    if (!v || v->is_null())
        return 0;
    if (v->is_bool())
        return v->get_bool() ? 2 : 1;
    if (v->is_number())
        return 3;
    if (v->is_string())
        return 4;
    return 5;
}

int compareNumbers(const bj::value& a, const bj::value& b)
{
    if (a.is_int64() && b.is_int64())
        return sign(a.get_int64(), b.get_int64());
    if (a.is_uint64() && b.is_uint64())
        return sign(a.get_uint64(), b.get_uint64());
    if (!a.is_double() && !b.is_double()) // one int64, one uint64 (beyond the int64 range)
        return a.is_int64() ? -1 : 1;
    return sign(a.to_number<double>(), b.to_number<double>());
}

int compareValues(const bj::value* a, const bj::value* b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return sign(ra, rb);
    if (ra == 3)
        return compareNumbers(*a, *b);
    if (ra == 4)
        return sign(std::string_view(a->get_string()).compare(std::string_view(b->get_string())), 0);
    return 0;
}

// A query value: JSON text of a primitive (null, true/false, a number, a quoted text).
std::optional<bj::value> primitive(const HttpRequest& request, const char* name, QString& error)
{
    const QString key = QString::fromLatin1(name);
    if (!request.hasQuery(key))
        return std::nullopt;
    boost::system::error_code ec;
    const QByteArray text = request.queryValue(key).toUtf8();
    bj::value v = bj::parse(bj::string_view(text.constData(), std::size_t(text.size())), ec);
    if (ec || v.is_object() || v.is_array())
        error = QStringLiteral("Constraint index field must be a JSON primitive");
    return v;
}

std::optional<std::size_t> limit(const HttpRequest& request, const char* name, QString& error)
{
    const QString key = QString::fromLatin1(name);
    if (!request.hasQuery(key))
        return std::nullopt;
    bool ok = false;
    const qlonglong n = request.queryValue(key).toLongLong(&ok);
    if (!ok || n <= 0)
        error = QStringLiteral("%1 must be a positive integer").arg(key);
    return std::size_t(std::max<qlonglong>(n, 0));
}

struct Child {
    std::string_view key;
    const bj::value* value;
    const bj::value* ordered; // the value the query orders by; nullptr when missing
};

} // namespace

bool DbQuery::requested(const HttpRequest& request)
{
    return std::any_of(std::begin(kParameters), std::end(kParameters),
                       [&](const char* p) { return request.hasQuery(QString::fromLatin1(p)); });
}

std::optional<DbQuery> DbQuery::parse(const HttpRequest& request, QString& error)
{
    DbQuery q;
    if (!request.hasQuery(QStringLiteral("orderBy"))) {
        error = QStringLiteral("orderBy must be defined when other query parameters are defined");
        return std::nullopt;
    }
    const QByteArray orderText = request.queryValue(QStringLiteral("orderBy")).toUtf8();
    boost::system::error_code ec;
    bj::value order = bj::parse(bj::string_view(orderText.constData(), std::size_t(orderText.size())), ec);
    bool valid = !ec && order.is_string();
    if (valid) {
        const std::string_view by = order.get_string();
        if (by == "$key")
            q.by_ = By::Key;
        else if (by == "$value")
            q.by_ = By::Value;
        else if (by == "$priority")
            q.by_ = By::Priority;
        else if (auto path = dbtree::splitPath(by); path && !path->empty()) {
            q.by_ = By::Child;
            q.childPath_ = std::move(*path);
        } else
            valid = false;
    }
    if (!valid) {
        error = QStringLiteral("orderBy must be a valid JSON encoded path");
        return std::nullopt;
    }
    q.startAt_ = primitive(request, "startAt", error);
    q.endAt_ = primitive(request, "endAt", error);
    q.equalTo_ = primitive(request, "equalTo", error);
    q.limitToFirst_ = limit(request, "limitToFirst", error);
    q.limitToLast_ = limit(request, "limitToLast", error);
    if (error.isEmpty() && q.limitToFirst_ && q.limitToLast_)
        error = QStringLiteral("limitToFirst and limitToLast cannot both be used");
    if (error.isEmpty() && q.equalTo_ && (q.startAt_ || q.endAt_))
        error = QStringLiteral("equalTo cannot be used with startAt or endAt");
    if (error.isEmpty() && q.by_ == By::Key)
        for (const auto* bound : {&q.startAt_, &q.endAt_, &q.equalTo_})
            if (*bound && !(*bound)->is_string())
                error = QStringLiteral("orderBy \"$key\" requires text values for startAt, endAt and equalTo");
    if (!error.isEmpty())
        return std::nullopt;
    return q;
}

std::string DbQuery::run(const bj::value* node) const
{
    if (!node)
        return "null";
    std::vector<std::string> listKeys; // the keys of a list's items, kept alive for `children`
    std::vector<Child> children;
    auto add = [&](std::string_view key, const bj::value& value) {
        const bj::value* ordered = nullptr;
        switch (by_) {
        case By::Key: case By::Priority: break;
        case By::Value: ordered = &value; break;
        case By::Child: ordered = dbtree::find(value, childPath_); break;
        }
        children.push_back({key, &value, ordered});
    };
    if (const bj::object* o = node->if_object()) {
        children.reserve(o->size());
        for (const auto& member : *o)
            add(member.key(), member.value());
    } else if (const bj::array* a = node->if_array()) {
        listKeys.reserve(a->size());
        for (std::size_t i = 0; i < a->size(); ++i)
            listKeys.push_back(std::to_string(i));
        for (std::size_t i = 0; i < a->size(); ++i)
            if (!(*a)[i].is_null())
                add(listKeys[i], (*a)[i]);
    }

    // Where a child stands against a bound: by key for "$key", else by the ordered value.
    auto against = [&](const Child& c, const bj::value& bound) {
        if (by_ == By::Key)
            return compareKeys(c.key, std::string_view(bound.get_string()));
        return compareValues(c.ordered, &bound);
    };
    std::erase_if(children, [&](const Child& c) {
        return (startAt_ && against(c, *startAt_) < 0) || (endAt_ && against(c, *endAt_) > 0)
            || (equalTo_ && against(c, *equalTo_) != 0);
    });
    std::stable_sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
        if (const int c = compareValues(a.ordered, b.ordered))
            return c < 0;
        return compareKeys(a.key, b.key) < 0;
    });
    auto first = children.begin(), last = children.end();
    if (limitToFirst_ && *limitToFirst_ < children.size())
        last = first + std::ptrdiff_t(*limitToFirst_);
    if (limitToLast_ && *limitToLast_ < children.size())
        first = last - std::ptrdiff_t(*limitToLast_);

    std::string out = "{";
    for (auto it = first; it != last; ++it) {
        if (it != first)
            out.push_back(',');
        znt::json::appendJson(out, bj::value(bj::string_view(it->key)));
        out.push_back(':');
        znt::json::appendJson(out, *it->value);
    }
    out.push_back('}');
    return out;
}

} // namespace standin

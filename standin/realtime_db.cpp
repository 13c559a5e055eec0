/*
 * Serves the realtime database REST interface over the "database" section of the shared state.
 * handle claims only paths ending in ".json", turns the path into keys with keysOf, checks the
 * sign-in rule, then dispatches by method. Each writer checks the whole body (keys, depth,
 * if-match) before touching the tree, answers with the JSON it was sent, and calls saveState after
 * the change. GET serializes the node it finds, or runs a DbQuery on it, and ETags are SHA-1
 * digests of the exact text sent.
 */
#include "realtime_db.h"

#include "db_query.h"
#include "identity_service.h"
#include "json/json_writer.h"
#include "standin.h"

#include <boost/json/parse.hpp>
#include <QCryptographicHash>
#include <QStringDecoder>

namespace standin {

namespace bj = boost::json;

namespace {

const QString kInvalidData = QStringLiteral("Invalid data; couldn't parse JSON object, array, or value.");

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// Decodes the bytes only to learn whether the decoder met an invalid UTF-8 sequence; the decoded
// text is thrown away.
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

// The keys of "/a/b.json"; nothing when one is not a valid key. Segments are split on the
// encoded path, so an encoded "/" stays inside its key (and makes it invalid).
std::optional<dbtree::Keys> keysOf(const QByteArray& rawPath)
{
    dbtree::Keys keys;
    // chopped(5) removes ".json". For "/a/b.json", splitting "/a/b" gives "", "a" and "b"; the
    // empty pieces are skipped, so the keys are [a, b]. "/.json" yields no keys, which is the
    // root, and doubled slashes collapse the same way.
    for (const QByteArray& segment : rawPath.chopped(5).split('/')) {
        if (segment.isEmpty())
            continue;
        const QByteArray key = QByteArray::fromPercentEncoding(segment);
        if (!isUtf8(key) || !dbtree::isValidKey(view(key)))
            return std::nullopt;
        keys.emplace_back(view(key));
    }
    return keys;
}

// The ETag is the Base64 of the SHA-1 of the JSON text, so two requests see the same tag only
// while the serialized value is the same byte for byte.
QByteArray etagOf(std::string_view jsonText)
{
    return QCryptographicHash::hash(QByteArrayView(jsonText.data(), qsizetype(jsonText.size())),
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// A missing node reads as "null", so a path with no data answers null and carries the ETag of the
// text "null".
std::string jsonOf(const bj::value* node) { return node ? znt::json::toJson(*node) : std::string("null"); }

HttpResponse answer(int status, const std::string& jsonText)
{
    return HttpResponse::jsonText(status, QByteArray(jsonText.data(), qsizetype(jsonText.size())));
}

bool wantsEtag(const HttpRequest& request)
{
    return request.header("X-Firebase-ETag").compare("true", Qt::CaseInsensitive) == 0;
}

// With "if-match", a write goes ahead only while the value is the one the client saw; else
// the answer is 412 with the current value and its ETag.
std::optional<HttpResponse> preconditionFailed(const HttpRequest& request, const bj::value* current)
{
    QByteArray expected = request.header("if-match").trimmed();
    if (expected.isEmpty())
        return std::nullopt;
    // A quoted tag is compared without its quotes; a lone quote character is kept as it is.
    if (expected.size() >= 2 && expected.startsWith('"') && expected.endsWith('"'))
        expected = expected.mid(1, expected.size() - 2);
    const std::string text = jsonOf(current);
    const QByteArray tag = etagOf(text);
    if (tag == expected)
        return std::nullopt;
    // The 412 body is the current value, the same text the tag was taken from, so the client can
    // retry with it.
    HttpResponse refused = answer(412, text);
    refused.setHeader("ETag", tag);
    return refused;
}

HttpResponse invalidKey(std::string_view key)
{
    return HttpResponse::error(400, QStringLiteral("Invalid data; key \"%1\" must be a non-empty text without "
                                                   "\".\", \"$\", \"#\", \"[\", \"]\", \"/\" or control characters.")
                                        .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
}

std::optional<bj::value> bodyOf(const HttpRequest& request)
{
    boost::system::error_code ec;
    bj::value body = bj::parse(view(request.body), ec);
    if (ec)
        return std::nullopt;
    return body;
}

// The state file holds the tree one level down (under "database") and is read back with the
// parser's depth limit, as the application reads answers: a write that would nest deeper could
// not be read again. The database has such a limit too.
const std::size_t kMaxTreeDepth = maxStateDepth() - 1;

// A write of `value` at `keys`: below the state's object and one object for each key.
bool tooDeep(std::size_t keys, const bj::value& value) { return nestsTooDeepForState(1 + keys, value); }

HttpResponse tooDeepAnswer()
{
    return HttpResponse::error(400, QStringLiteral("Invalid data; the tree may not nest deeper than %1 levels.").arg(kMaxTreeDepth));
}

// True when `a` equals `b` or is a leading part of it: [x] and [x, y] overlap, while [x] and [xy]
// do not.
bool isPrefix(const dbtree::Keys& a, const dbtree::Keys& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

dbtree::Keys joined(const dbtree::Keys& base, const dbtree::Keys& more)
{
    dbtree::Keys all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

} // namespace

RealtimeDb::RealtimeDb(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> RealtimeDb::handle(const HttpRequest& request)
{
    if (!request.rawPath.endsWith(".json"))
        return std::nullopt;
    const auto keys = keysOf(request.rawPath);
    if (!keys)
        return HttpResponse::error(400, QStringLiteral("Invalid path: Invalid token in path"));
    // The path is checked before the token, so a malformed path gets 400 even without sign-in.
    if (requireSignIn_ && !standin_.identity().userOfIdToken(request.queryValue(QStringLiteral("auth")).toUtf8()))
        return HttpResponse::error(401, QStringLiteral("Permission denied"));
    if (request.method == "GET")
        return get(request, *keys);
    if (request.method == "PUT")
        return put(request, *keys);
    if (request.method == "PATCH")
        return patch(request, *keys);
    if (request.method == "DELETE")
        return remove(request, *keys);
    return HttpResponse::error(405, QStringLiteral("Method not supported"));
}

HttpResponse RealtimeDb::get(const HttpRequest& request, const dbtree::Keys& keys)
{
    const bj::value* node = dbtree::find(standin_.section("database"), keys);
    std::string text;
    // With query parameters, the query's own output becomes the answer text; a query that does not
    // parse answers 400 with the parser's message.
    if (DbQuery::requested(request)) {
        QString error;
        const auto query = DbQuery::parse(request, error);
        if (!query)
            return HttpResponse::error(400, error);
        text = query->run(node);
    } else {
        text = jsonOf(node);
    }
    HttpResponse r = answer(200, text);
    // The tag is taken from the text actually sent, query output included.
    if (wantsEtag(request))
        r.setHeader("ETag", etagOf(text));
    return r;
}

HttpResponse RealtimeDb::put(const HttpRequest& request, const dbtree::Keys& keys)
{
    auto body = bodyOf(request);
    if (!body)
        return HttpResponse::error(400, kInvalidData);
    if (auto bad = dbtree::invalidKeyIn(*body))
        return invalidKey(*bad);
    if (tooDeep(keys.size(), *body))
        return tooDeepAnswer();
    bj::value& root = standin_.section("database");
    // The precondition is tested against the value before the write, and only after the body has
    // passed every other check.
    if (auto refused = preconditionFailed(request, dbtree::find(root, keys)))
        return *refused;
    // The answer text is made before the body is moved into the tree, because after the move
    // `body` can no longer be serialized.
    HttpResponse r = answer(200, znt::json::toJson(*body));
    dbtree::set(root, keys, std::move(*body));
    standin_.saveState();
    if (wantsEtag(request))
        r.setHeader("ETag", etagOf(jsonOf(dbtree::find(root, keys))));
    return r;
}

HttpResponse RealtimeDb::patch(const HttpRequest& request, const dbtree::Keys& keys)
{
    auto body = bodyOf(request);
    if (!body || !body->is_object())
        return HttpResponse::error(400, kInvalidData);
    // Each member names a child by a path below the request's path; two such paths may not
    // lie one inside the other.
    std::vector<std::pair<dbtree::Keys, bj::value*>> writes;
    for (auto& member : body->get_object()) {
        auto sub = dbtree::splitPath(member.key());
        if (!sub || sub->empty())
            return invalidKey(member.key());
        if (auto bad = dbtree::invalidKeyIn(member.value()))
            return invalidKey(*bad);
        if (tooDeep(keys.size() + sub->size(), member.value()))
            return tooDeepAnswer();
        // Every check runs before any write, so a rejected update leaves the tree unchanged.
        // Members "a" and "a/b" are refused together; "a" and "ab" are not.
        for (const auto& [earlier, value] : writes)
            if (isPrefix(earlier, *sub) || isPrefix(*sub, earlier))
                return HttpResponse::error(400, QStringLiteral("Invalid data; the paths of an update must not overlap."));
        writes.emplace_back(std::move(*sub), &member.value());
    }
    // Serialized before the loop below moves each member's value out of `body`.
    HttpResponse r = answer(200, znt::json::toJson(*body));
    bj::value& root = standin_.section("database");
    // Each member is written at the request's keys followed by its own path, so a PATCH to /x.json
    // with member "a/b" sets x/a/b.
    for (auto& [sub, value] : writes)
        dbtree::set(root, joined(keys, sub), std::move(*value));
    standin_.saveState();
    return r;
}

HttpResponse RealtimeDb::remove(const HttpRequest& request, const dbtree::Keys& keys)
{
    bj::value& root = standin_.section("database");
    if (auto refused = preconditionFailed(request, dbtree::find(root, keys)))
        return *refused;
    dbtree::remove(root, keys);
    standin_.saveState();
    // A removal answers null whether or not the path held a value.
    return answer(200, "null");
}

} // namespace standin

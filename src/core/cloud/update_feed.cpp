/*
 * Reads an update feed (an RSS document whose items name a version and a download address) and
 * finds the item with the highest version, comparing versions part by part. UpdateFeed fetches the
 * feed over HTTP, accepting redirects that are no less safe, and parses it with newestAppcastItem.
 * It offers that item only when its version is above the running one.
 */
#include "cloud/update_feed.h"

#include "error.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace znt {

namespace {

const QString kSparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

} // namespace

std::optional<AppcastItem> newestAppcastItem(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    std::optional<AppcastItem> newest;
    // The item being read; title, version and address are only taken while inside one, and a title
    // in any namespace is ignored.
    std::optional<AppcastItem> item;
    bool sawRss = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (name == QLatin1String("rss"))
                sawRss = true;
            else if (name == QLatin1String("item"))
                item = AppcastItem{};
            else if (item && name == QLatin1String("title") && r.namespaceUri().isEmpty())
                item->title = r.readElementText().trimmed();
            else if (item && name == QLatin1String("version") && r.namespaceUri() == kSparkle)
                item->version = r.readElementText().trimmed();
            else if (item && name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes a = r.attributes();
                item->url = a.value(QStringLiteral("url")).toString();
                // A version attribute on the enclosure overrides a version element read before it,
                // while shortVersionString fills in only when no version has been found yet.
                if (a.hasAttribute(kSparkle, QStringLiteral("version")))
                    item->version = a.value(kSparkle, QStringLiteral("version")).toString().trimmed();
                else if (item->version.isEmpty() && a.hasAttribute(kSparkle, QStringLiteral("shortVersionString")))
                    item->version = a.value(kSparkle, QStringLiteral("shortVersionString")).toString().trimmed();
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("item") && item) {
            // Items with no version are dropped, and only a strictly higher version replaces the
            // newest, so among equal versions the first item stays.
            if (!item->version.isEmpty() && (!newest || compareVersions(item->version, newest->version) > 0))
                newest = item;
            item.reset();
        }
    }
    // A well-formed document with no rss element is refused; a valid feed with no versioned item
    // gives nothing.
    if (r.hasError() || !sawRss)
        throw Error(QStringLiteral("Flux de mise à jour : le document n'est pas un flux valide."));
    return newest;
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // Missing parts count as "0", so "1.2" equals "1.2.0"; numeric parts compare as numbers
        // ("1.10" > "1.9"), any other pair as strings ("2b" > "2a").
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okX = false, okY = false;
        const qlonglong nx = x.toLongLong(&okX);
        const qlonglong ny = y.toLongLong(&okY);
        const int c = okX && okY ? (nx < ny ? -1 : nx > ny ? 1 : 0) : x.compare(y);
        if (c != 0)
            return c;
    }
    return 0;
}

UpdateFeed::UpdateFeed(Http& http, QString feedUrl) : http_(http), feedUrl_(std::move(feedUrl)) {}

QCoro::Task<std::optional<AppcastItem>> UpdateFeed::newerRelease(QString runningVersion)
{
    // The feed is public and carries no secret: it may move to another host.
    const HttpAnswer answer = co_await http_.get(QNetworkRequest(parseAddress(feedUrl_)), Redirects::NoLessSafe);
    requireSuccess(answer, QStringLiteral("Flux de mise à jour"));
    std::optional<AppcastItem> newest = newestAppcastItem(answer.body);
    // A feed whose newest version equals the running one gives nothing.
    if (newest && compareVersions(newest->version, runningVersion) > 0)
        co_return newest;
    co_return std::nullopt;
}

} // namespace znt

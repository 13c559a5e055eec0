/*
 * Writes a record under a key of its own through conditional writes on the Cloud's database.
 * putOwnRecord reads the node with its tag and writes only under that tag, trying again for a few
 * rounds. putMarkedRecord first stamps the record with its sending's id through markedBySending,
 * then hands it to putOwnRecord. The sent counter decides whether a failure is reported as the
 * plain error or as UnsettledWrite.
 */
#include "cloud/own_record.h"

#include "cloud/cloud.h"
#include "json/json_value.h"

namespace znt {

QCoro::Task<bool> putOwnRecord(QString path, boost::json::value record,
                               std::function<bool(const boost::json::value&)> replaceable, QString busyMessage,
                               std::function<bool(const boost::json::value&)> recorded)
{
    constexpr int kRounds = 5;
    Database& db = Cloud::instance().database();
    // Once a write has been sent, whatever fails leaves its outcome unknown: a 412 may be the
    // network layer's resend of a first copy that landed (its answer lost), meeting the node
    // that copy had just made, and only a reading that completes tells.
    int sent = 0;
    try {
        for (int round = 0; round < kRounds; ++round) {
            const Database::TaggedValue current = co_await db.getWithEtag(path);
            if (current.value) {
                // Example: the first round's write comes back false because the node changed, and
                // the second round reads back exactly `record`; the call then ends true without
                // writing again.
                if (*current.value == record || (recorded && recorded(*current.value)))
                    co_return true;
                if (!replaceable(*current.value))
                    co_return false;
            }
            ++sent;
            const bool stored = co_await db.putIfMatch(path, record, current.etag);
            if (stored)
                co_return true;
        }
    } catch (const Database::Refused& e) {
        // With sent at 0 or 1, the refusal answers the first read or the only write, so nothing
        // from this call can be stored and the plain error goes up.
        if (sent > 1)
            throw UnsettledWrite(e.message());
        throw;
    } catch (const UnsettledWrite&) {
        throw;
    } catch (const std::exception& e) {
        if (sent > 0)
            throw UnsettledWrite(errorText(e));
        throw;
    }
    throw UnsettledWrite(busyMessage);
}

boost::json::object markedBySending(boost::json::object record, const QString& sending)
{
    record[kSendingMark] = json::str(sending);
    return record;
}

QCoro::Task<bool> putMarkedRecord(QString path, boost::json::object record, QString sending,
                                  std::optional<QString> lastUnsettled,
                                  std::function<bool(const boost::json::value&)> replaceable, QString busyMessage)
{
    std::function<bool(const boost::json::value&)> recorded;
    if (lastUnsettled)
        recorded = [asSentBefore = boost::json::value(markedBySending(record, *lastUnsettled))](const boost::json::value& stored) {
            return stored == asSentBefore;
        };
    boost::json::value marked(markedBySending(std::move(record), sending));
    co_return co_await putOwnRecord(std::move(path), std::move(marked), std::move(replaceable), std::move(busyMessage),
                                    std::move(recorded));
}

} // namespace znt

#include "cloud/own_record.h"

#include "cloud/cloud.h"

namespace znt {

QCoro::Task<bool> putOwnRecord(QString path, boost::json::value record,
                               std::function<bool(const boost::json::value&)> replaceable, QString busyMessage)
{
    constexpr int kRounds = 5;
    Database& db = Cloud::instance().database();
    for (int round = 0; round < kRounds; ++round) {
        const Database::TaggedValue current = co_await db.getWithEtag(path);
        if (current.value) {
            if (*current.value == record)
                co_return true;
            if (!replaceable(*current.value))
                co_return false;
        }
        bool stored = false;
        try {
            stored = co_await db.putIfMatch(path, record, current.etag);
        } catch (const Database::Refused&) {
            throw;
        } catch (const std::exception& e) {
            throw UnsettledWrite(errorText(e));
        }
        // Refused with 412: the node changed since it was read. A first copy of this very
        // write may have landed and its answer been lost, the network layer's resend meeting
        // the node it had just made: the next reading tells.
        if (stored)
            co_return true;
    }
    throw Error(busyMessage);
}

} // namespace znt

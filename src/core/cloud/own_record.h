#pragma once

// A record a user's press writes under a key of its own (a new stock movement, a new staff
// account), sent again by the next press after an answer that never came. Each sending reads
// the node with its tag and writes only under that tag, so that a late copy of an earlier
// sending never lands over a later one, and a sending that finds its own record stored is done.

#include "cloud/database.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>

namespace znt {

// Stores `record` at `path` where the node is absent or holds a value `replaceable` accepts
// (an earlier sending of this record), under the tag just read. True when the node holds
// `record` in the end, also when it already held it or a value `recorded` accepts (when given:
// this record as written by an earlier sending); false, writing nothing, when it holds anything
// else. A node that changes between the read and the write is read again, a few
// times, then the call fails with `busyMessage`. Fails with znt::Error when this call wrote
// nothing (the first read failed, the first write was refused); once a write was sent, any
// failure (no answer, one that is not the database's, a 5xx, the read after a 412, the node
// still changing) fails it with UnsettledWrite: the record may be stored, or be on its way.
QCoro::Task<bool> putOwnRecord(QString path, boost::json::value record,
                               std::function<bool(const boost::json::value&)> replaceable, QString busyMessage,
                               std::function<bool(const boost::json::value&)> recorded = {});

// The member of such a record that names the sending which wrote it: no reader needs it, and
// the record's later updates (merges) keep it.
inline constexpr std::string_view kSendingMark = "sendingID";

// `record` as the sending `sending` writes it: marked with its id, last.
boost::json::object markedBySending(boost::json::object record, const QString& sending);

// Stores `record` marked by `sending`, as putOwnRecord does. A tag stands for the stored
// content, so a record put back as it was would give an earlier tag back, and a copy still on
// its way under that tag would land after all: marked, two sendings never write the same
// content. Stored as it is here but for its mark, the record is recorded already only when the
// mark is `lastUnsettled`, the last earlier sending whose outcome is unknown (the only one
// whose copy could land over what it wrote is this one); marked by an earlier sending, a copy
// may still be on its way under the tag read, and the record is written again under that tag
// with this sending's mark, which makes that copy fail.
QCoro::Task<bool> putMarkedRecord(QString path, boost::json::object record, QString sending,
                                  std::optional<QString> lastUnsettled,
                                  std::function<bool(const boost::json::value&)> replaceable, QString busyMessage);

} // namespace znt

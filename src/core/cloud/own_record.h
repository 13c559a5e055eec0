#pragma once

// A record a user's press writes under a key of its own (a new stock movement, a new staff
// account), sent again by the next press after an answer that never came. Each sending reads
// the node with its tag and writes only under that tag, so that a late copy of an earlier
// sending never lands over a later one, and a sending that finds its own record stored is done.

#include "cloud/database.h"

#include <boost/json/value.hpp>
#include <QCoroTask>
#include <QString>
#include <functional>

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

} // namespace znt

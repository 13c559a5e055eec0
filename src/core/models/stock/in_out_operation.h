#pragma once

#include "models/stock/in_out_device.h"
#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace znt {

// One stock movement: a person moved devices into ("IN") or out of ("OUT") the stock for a
// task. Stored at zntools/stock/in_out_operations/<operationID>. Every field may be absent
// (stored missing or of the wrong kind). Held by shared pointer, compared by identity.
struct InOutOperation {
    std::optional<QString> operationID;
    std::optional<QString> type; // free text; only "IN" and "OUT" take part in the pairing
    std::optional<QString> user; // the person who moves the devices, as typed
    std::optional<QString> task;
    // The devices not deleted, in stored order; the rows of this movement share this list.
    std::shared_ptr<InOutDeviceList> devices = std::make_shared<InOutDeviceList>();
    std::optional<DateTime> creationDate; // local time
    std::optional<bool> deleted;
    // The key the movement was read under (absent for a movement being made). Writes refuse a
    // movement whose id differs from it.
    std::optional<QString> storedKey;
    // The searched fields, lower-cased, for the analysis search (stock/stock_search.h); null
    // until built.
    QByteArray searchKey;

    // Console and diagnostic forms; no writer uses them. "creation_date" is the local text.
    boost::json::object toJson() const;
    QString toString() const;
};

using InOutOperationPtr = std::shared_ptr<InOutOperation>;

// "[" the devices' text forms joined by ", " "]".
QString devicesText(const InOutDeviceList& devices);

} // namespace znt

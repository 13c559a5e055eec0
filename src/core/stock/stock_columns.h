#pragma once

// The columns of every stock table: titles, cell texts and comparators. Comparators compare
// one field of two rows: texts by plain character codes, case-sensitive (upper case before
// lower case, accented letters after "z"), an absent text as ""; creation dates by time, an
// absent date the earliest; the device count of a movement as a number. Given the direction,
// a comparator gives the comparison as is when ascending and its negation when descending.
// Each is made by compareByKey (util/sort_key.h), so that a table sorts on keys computed once
// per row and sort.

#include "models/stock/device_operation.h"
#include "models/stock/in_out_device.h"
#include "models/stock/in_out_operation.h"
#include "stock/stock_history.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace znt::stock {

template <class Row>
using Comparator = std::function<int(const Row&, const Row&)>;

// "07/03/2023 à 14:05" in local time; "" without a date.
QString creationDateText(const std::optional<DateTime>& date);
// "07/03/23"; "" without a date.
QString shortDateText(const std::optional<DateTime>& date);
// The number of devices followed by " appareils", whatever the number.
QString deviceCountText(const InOutOperation& operation);

// Movement tables: "Type d'opération", "Utilisateur", "Tâche/But", "Date de création",
// "Appareils".
const QStringList& operationTitles();
QStringList operationCells(const InOutOperation& operation);
std::vector<Comparator<InOutOperation>> operationComparators(bool ascending);

// Device-row tables: the movement's first four columns, then "IMEI", "Marque", "Modèle".
const QStringList& deviceOperationTitles();
QStringList deviceOperationCells(const DeviceOperation& row);
std::vector<Comparator<DeviceOperation>> deviceOperationComparators(bool ascending);

// Device tables of one movement: "IMEI", "Marque", "Modèle".
const QStringList& deviceTitles();
QStringList deviceCells(const InOutDevice& device);
std::vector<Comparator<InOutDevice>> deviceComparators(bool ascending);

// The missing balances per person: "Utilisateur" (text) and "# Appareils" (number of rows).
const QStringList& personBalanceTitles();
QStringList personBalanceCells(const PersonBalance& balance);
std::vector<Comparator<PersonBalance>> personBalanceComparators(bool ascending);

} // namespace znt::stock

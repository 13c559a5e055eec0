#pragma once

#include <boost/json/value.hpp>
#include <QByteArray>
#include <QString>
#include <string>

namespace znt::json {

// JSON text of a value: integers as digits, reals in their shortest round-trip form with
// ".0" when whole (150.0), strings escaped, members in their order. NaN and infinities,
// which JSON cannot hold, are written as null.
std::string toJson(const boost::json::value& value);
QByteArray toJsonBytes(const boost::json::value& value);
void appendJson(std::string& out, const boost::json::value& value);

// The text of a real as the records print it: shortest round-trip, ".0" when whole,
// "NaN", "Infinity", "-Infinity" for the values JSON cannot hold.
std::string realText(double value);

} // namespace znt::json

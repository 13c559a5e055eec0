#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// One use of a referral code.
struct SponsorshipChild {
    std::optional<QString> sponsorshipChildID; // userID of the customer who used the code
    std::optional<qint64> state;               // 1 once his trade-in is done and the owner told
    std::optional<DateTime> confirmation_date;
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
    QString toString() const; // ends with a line feed
};

} // namespace znt

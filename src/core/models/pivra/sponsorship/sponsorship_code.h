#pragma once

#include "models/pivra/sponsorship/sponsorship_child.h"
#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

// A customer's referral code, stored at fonaro/sponsorship/sponsorship_codes/<id>.
struct SponsorshipCode {
    std::optional<QString> sponsorshipCodeID;
    std::optional<QString> code;     // six capital letters
    std::optional<QString> parentID; // userID of the owner
    QList<SponsorshipChild> children;
    std::optional<qint64> max_children; // -1: no limit
    std::optional<double> amount_parent;
    std::optional<double> amount_children;
    std::optional<qint64> type; // 2: the contract shows `details` instead of the bonus
    std::optional<QString> details;
    std::optional<DateTime> start_date;
    std::optional<DateTime> end_date;
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
    QString toString() const; // ends with a line feed
};

} // namespace znt

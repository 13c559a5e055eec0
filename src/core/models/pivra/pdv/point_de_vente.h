#pragma once

#include "models/pivra/pdv/closure_period.h"
#include "models/pivra/pdv/opening_hour.h"
#include "models/pivra/worker/contract.h"
#include "models/pivra/worker/worker.h"
#include "util/date_time.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

// A partner sales point, stored at ravelin/pdv/<key>; "0000-dhl" holds the contracts of
// parcel trade-ins. `pdvID` is the stored field, not the key.
struct PointDeVente {
    std::optional<QString> pdvID;
    std::optional<QString> name;
    std::optional<QString> street;
    std::optional<qint64> streetnumber; // stored under "street_number"
    std::optional<qint64> postal_code;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> country_code;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> language;
    std::optional<QString> email;
    QList<OpeningHour> openingHours;
    QList<ClosurePeriod> closurePeriods;
    QList<Worker> employees;
    QList<Contract> contracts;
    QList<Contract> contracts_expired;
    std::optional<bool> invisible;
    std::optional<bool> coming_soon;
    std::optional<boost::json::array> action_codes; // ids of its action codes, as stored
    std::optional<QString> partner;
    std::optional<QString> logo;
    std::optional<qint64> position;
    std::optional<qint64> voucher;
    std::optional<double> pricing_factor;
    std::optional<qint64> expedition;
    std::optional<DateTime> creation_date;

    // Every field but the workers and the two contract lists.
    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt

#pragma once

#include "models/boxed.h"
#include "models/pivra/action_code.h"
#include "models/pivra/device_info.h"
#include "models/pivra/dhl.h"
#include "models/pivra/sponsorship/sponsorship_code.h"
#include "models/timeline.h"
#include "util/date_time.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

// A consumer-app user together with his current trade-in, stored at fonaro/users/<userID>.
// Fields are the stored keys, in stored order; the customer owns its nested records (the
// large, often absent ones boxed on the heap, so that tens of thousands of customers stay small).
struct Customer {
    std::optional<QString> userID;
    std::optional<QString> language; // "fr", "nl" or "en"
    Boxed<ActionCode> action_code;
    Boxed<SponsorshipCode> sponsorship_code_parent; // his own code
    Boxed<SponsorshipCode> sponsorship_code_child;  // the code he used
    std::optional<DHL> dhl;
    std::optional<DeviceInfo> device_info;
    std::optional<double> phone_value;
    QList<double> all_phone_values; // price grid of the model
    std::optional<DateTime> last_price_update;
    std::optional<double> added_price;
    std::optional<bool> dead_screen;
    std::optional<qint64> value_screen; // 1 "À remplacer", 2 "Légèrement usé", 3 "Très bon état"
    std::optional<qint64> value_border;
    std::optional<qint64> value_photo_1; // 1 "Abimé", 2 "Bon état"
    std::optional<qint64> value_photo_2;
    std::optional<bool> checkbox_data;
    std::optional<bool> checkbox_comm;
    std::optional<QString> imei;
    std::optional<QString> qr_code_link;
    std::optional<QString> qr_code_png;
    std::optional<QString> qr_code_url;
    std::optional<QString> vorlen_name;
    std::optional<bool> has_module_4g;
    std::optional<bool> has_touch_id;
    std::optional<bool> donation;
    std::optional<Timeline> timeline;
    // Stored lists taken whole; their items are as stored (read them with the field kinds,
    // e.g. fields::textOf(json::at(*selected_payment, 1))).
    std::optional<boost::json::array> device_state;
    std::optional<boost::json::array> selected_payment; // voucher place, then payment kind
    std::optional<double> pricing_factor;
    std::optional<qint64> expedition_mode;
    std::optional<bool> blacklisted;
    std::optional<DateTime> registration_date;
    std::optional<DateTime> last_connection_date;
    std::optional<QString> firstname;
    std::optional<QString> lastname;
    std::optional<QString> email;
    std::optional<QString> phone_prefix; // "<name> | <dialling prefix>"
    std::optional<QString> phone;
    std::optional<QString> street;
    std::optional<qint64> street_number;
    std::optional<qint64> postal_code;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> country_code;
    std::optional<QString> iban;
    std::optional<QString> contractID;
    std::optional<QString> signature;
    std::optional<qint64> voucher; // 0: paid with a voucher; else by transfer to `iban`

    // One member per field in field order: nested records as their maps ("" when absent),
    // date-times as text ("null" when absent), other absent values null.
    boost::json::object toJson() const;
    // The JSON text of toJson(), without white space.
    static QString encode(const Customer& customer);
    QString toString() const;

    // Paid with a purchase voucher: the second entry of `selected_payment` is the text "voucher".
    bool paysByVoucher() const;
};

} // namespace znt

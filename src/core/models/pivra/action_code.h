#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// A promotional action code. Sales points name theirs by id; nothing here builds one, so
// a customer's is always absent and only its JSON form is used.
struct ActionCode {
    std::optional<QString> actionCodeID;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> type;
    std::optional<QString> company_name;
    std::optional<QString> text_pdv_fr;
    std::optional<QString> text_pdv_nl;
    std::optional<QString> text_pdv_en;
    std::optional<QString> pop_up;
    std::optional<QString> logo_fr;
    std::optional<QString> logo_nl;
    std::optional<QString> logo_en;
    std::optional<QString> text_1;
    std::optional<QString> text_2;
    std::optional<QString> text_3;
    std::optional<QString> logo_1;
    std::optional<QString> logo_2;
    std::optional<DateTime> start_date;
    std::optional<DateTime> end_date;
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
};

} // namespace znt

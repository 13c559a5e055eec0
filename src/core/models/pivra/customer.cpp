#include "models/pivra/customer.h"

#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/record_forms.h"

namespace znt {

namespace {

namespace bj = boost::json;

template <typename Holder>
bj::value nestedJson(const Holder& record)
{
    return record ? bj::value(record->toJson()) : bj::value(bj::string());
}

bj::value listJson(const std::optional<bj::array>& list) { return list ? bj::value(*list) : bj::value(bj::array()); }

} // namespace

bj::object Customer::toJson() const
{
    using forms::toJson;
    bj::array phoneValues;
    phoneValues.reserve(std::size_t(all_phone_values.size()));
    for (double v : all_phone_values)
        phoneValues.emplace_back(v);
    bj::object o;
    o.reserve(49);
    o["userID"] = toJson(userID);
    o["language"] = toJson(language);
    o["action_code"] = nestedJson(action_code);
    o["sponsorship_code_parent"] = nestedJson(sponsorship_code_parent);
    o["sponsorship_code_child"] = nestedJson(sponsorship_code_child);
    o["dhl"] = nestedJson(dhl);
    o["device_info"] = nestedJson(device_info);
    o["phone_value"] = toJson(phone_value);
    o["all_phone_values"] = std::move(phoneValues);
    o["last_price_update"] = toJson(last_price_update);
    o["added_price"] = toJson(added_price);
    o["dead_screen"] = toJson(dead_screen);
    o["value_screen"] = toJson(value_screen);
    o["value_border"] = toJson(value_border);
    o["value_photo_1"] = toJson(value_photo_1);
    o["value_photo_2"] = toJson(value_photo_2);
    o["checkbox_data"] = toJson(checkbox_data);
    o["checkbox_comm"] = toJson(checkbox_comm);
    o["imei"] = toJson(imei);
    o["qr_code_link"] = toJson(qr_code_link);
    o["qr_code_png"] = toJson(qr_code_png);
    o["qr_code_url"] = toJson(qr_code_url);
    o["vorlen_name"] = toJson(vorlen_name);
    o["has_module_4g"] = toJson(has_module_4g);
    o["has_touch_id"] = toJson(has_touch_id);
    o["donation"] = toJson(donation);
    o["timeline"] = timeline ? bj::value(timeline->steps) : bj::value(bj::array());
    o["device_state"] = listJson(device_state);
    o["selected_payment"] = listJson(selected_payment);
    o["pricing_factor"] = toJson(pricing_factor);
    o["expedition_mode"] = toJson(expedition_mode);
    o["blacklisted"] = toJson(blacklisted);
    o["registration_date"] = toJson(registration_date);
    o["last_connection_date"] = toJson(last_connection_date);
    o["firstname"] = toJson(firstname);
    o["lastname"] = toJson(lastname);
    o["email"] = toJson(email);
    o["phone_prefix"] = toJson(phone_prefix);
    o["phone"] = toJson(phone);
    o["street"] = toJson(street);
    o["street_number"] = toJson(street_number);
    o["postal_code"] = toJson(postal_code);
    o["city"] = toJson(city);
    o["country"] = toJson(country);
    o["country_code"] = toJson(country_code);
    o["iban"] = toJson(iban);
    o["contractID"] = toJson(contractID);
    o["signature"] = toJson(signature);
    o["voucher"] = toJson(voucher);
    return o;
}

QString Customer::encode(const Customer& customer)
{
    return QString::fromStdString(json::toJson(customer.toJson()));
}

QString Customer::toString() const
{
    using forms::text;
    const QString null = QStringLiteral("null");
    return forms::TextLines()
        .field("userID", userID)
        .field("language", language)
        .add("action_code", action_code ? text(action_code->name) : null)
        .add("sponsorship_code_parent", sponsorship_code_parent ? text(sponsorship_code_parent->code) : null)
        .add("sponsorship_code_child", sponsorship_code_child ? text(sponsorship_code_child->code) : null)
        .add("dhl", dhl ? dhl->toString() : null)
        .add("device_info", device_info ? device_info->toString() : null)
        .field("phone_value", phone_value)
        .field("all_phone_values", all_phone_values)
        .field("last_price_update", last_price_update)
        .field("added_price", added_price)
        .field("dead_screen", dead_screen)
        .field("value_screen", value_screen)
        .field("value_border", value_border)
        .field("value_photo_1", value_photo_1)
        .field("value_photo_2", value_photo_2)
        .field("checkbox_data", checkbox_data)
        .field("checkbox_comm", checkbox_comm)
        .field("imei", imei)
        .field("qr_code_link", qr_code_link)
        .field("qr_code_png", qr_code_png)
        .field("qr_code_url", qr_code_url)
        .field("vorlen_name", vorlen_name)
        .field("has_module_4g", has_module_4g)
        .field("has_touch_id", has_touch_id)
        .field("donation", donation)
        .add("timeline", timeline ? timeline->toString() : null)
        .tight("device_state", device_state)
        .tight("selected_payment", selected_payment)
        .tight("pricing_factor", pricing_factor)
        .tight("expedition_mode", expedition_mode)
        .tight("blacklisted", blacklisted)
        .field("registration_date", registration_date)
        .field("last_connection_date", last_connection_date)
        .field("firstname", firstname)
        .field("lastname", lastname)
        .field("email", email)
        .field("phone_prefix", phone_prefix)
        .field("phone", phone)
        .field("street", street)
        .field("street_number", street_number)
        .field("postal_code", postal_code)
        .field("city", city)
        .field("country", country)
        .field("country_code", country_code)
        .field("iban", iban)
        .field("contractID", contractID)
        .field("signature", signature)
        .field("voucher", voucher)
        .str();
}

bool Customer::paysByVoucher() const
{
    const bj::value* kind = selected_payment ? json::at(*selected_payment, 1) : nullptr;
    return fields::textOf(kind) == QStringLiteral("voucher");
}

} // namespace znt

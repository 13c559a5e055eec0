#pragma once

// Generated records of the size a real business has, for the benchmarks of the readers and
// of the pages that load them.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdio>
#include <random>
#include <string>

namespace bench_support {

namespace bj = boost::json;

inline std::string digits(std::mt19937& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(char('0' + rng() % 10));
    return s;
}

inline std::string stamp(std::mt19937& rng)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-%02u-%02u %02u:%02u:%02u.%03u", unsigned(1 + rng() % 12),
                  unsigned(1 + rng() % 28), unsigned(rng() % 24), unsigned(rng() % 60), unsigned(rng() % 60),
                  unsigned(rng() % 1000));
    return buf;
}

// A customer record with every key the reader reads, as the consumer app stores them.
inline bj::object customerRecord(std::mt19937& rng, int i, const std::string& id)
{
    bj::object u;
    u["userID"] = id;
    u["language"] = (i % 3 == 0) ? "fr" : (i % 3 == 1 ? "nl" : "en");
    u["sponsorship_code_parent"] = "sc-" + digits(rng, 20);
    u["dhl"] = bj::object{{"plannedShippingDateAndTime", "2024-03-05T10:00:00 GMT+01:00"},
                          {"shipmentTrackingNumber", digits(rng, 10)},
                          {"shipmentTrackingUrl", "https://tracking.example/" + digits(rng, 10)},
                          {"packageTrackingNumber", "JD" + digits(rng, 18)},
                          {"packageTrackingUrl", "https://tracking.example/p/" + digits(rng, 18)},
                          {"document", "https://files.example/labels/" + digits(rng, 12) + ".pdf"},
                          {"creation_date", stamp(rng)}};
    u["device_info"] = bj::object{{"type", i % 2 ? "ios" : "android"},
                                  {"infos", bj::object{{"model", "Model " + digits(rng, 3)},
                                                       {"diskSpaceInt", "128"},
                                                       {"systemVersion", "17.2"},
                                                       {"brand", "Brand"}}}};
    u["phone_value"] = double(rng() % 60000) / 100.0;
    u["all_phone_values"] = bj::array{420.0, 380.5, 300, 250.0, 200, 150.5, 100, 50.0, 20};
    u["last_price_update"] = stamp(rng);
    u["added_price"] = 0;
    u["dead_screen"] = false;
    u["value_screen"] = int(1 + rng() % 3);
    u["value_border"] = int(1 + rng() % 3);
    u["value_photo_1"] = int(1 + rng() % 2);
    u["value_photo_2"] = int(1 + rng() % 2);
    u["checkbox_data"] = true;
    u["checkbox_comm"] = bool(rng() % 2);
    u["imei"] = "35" + digits(rng, 13);
    u["qr_code_link"] = "https://qr.example/" + id;
    u["qr_code_png"] = "https://files.example/qrcode/" + id + ".png";
    u["qr_code_url"] = "https://app.example/u/" + id;
    u["vorlen_name"] = "Phone " + digits(rng, 2) + " Pro";
    u["has_module_4g"] = true;
    u["has_touch_id"] = false;
    u["donation"] = false;
    u["timeline"] = bj::array{1, 1, 1, 1, 1, 1, 1, 1, 0};
    u["device_state"] = bj::array{1, 0, 1};
    u["selected_payment"] = bj::array{"Fixmundo", i % 2 ? "voucher" : "cash"};
    u["pricing_factor"] = 0.8;
    u["expedition_mode"] = 1;
    u["blacklisted"] = false;
    u["registration_date"] = stamp(rng);
    u["last_connection_date"] = stamp(rng);
    u["firstname"] = "Prénom" + digits(rng, 3);
    u["lastname"] = "Nom" + digits(rng, 4);
    u["email"] = "client" + std::to_string(i) + "@example.com";
    u["phone_prefix"] = "Belgique | +32";
    u["phone"] = "470" + digits(rng, 6);
    u["street"] = "Rue de l'Exemple";
    u["street_number"] = int(1 + rng() % 200);
    u["postal_code"] = int(1000 + rng() % 8999);
    u["city"] = "Bruxelles";
    u["country"] = "Belgique";
    u["country_code"] = "BE";
    u["iban"] = "BE" + digits(rng, 14);
    u["contractID"] = "S-2024" + digits(rng, 2) + "-" + digits(rng, 4);
    u["signature"] = "https://files.example/signatures/" + id + ".png";
    u["voucher"] = int(rng() % 2);
    return u;
}

// A stored contract with one transfer, made for the customer `customerID`.
inline bj::object contractRecord(std::mt19937& rng, const std::string& id, const std::string& customerID)
{
    bj::object v{{"virementID", "v-" + digits(rng, 20)}, {"contractID", id}, {"type", 0},
                 {"recipientID", customerID}, {"amount", double(rng() % 60000) / 100.0},
                 {"state", int(rng() % 2)}, {"to_do_date", stamp(rng)}, {"done_date", stamp(rng)},
                 {"creation_date", stamp(rng)}};
    const std::string vid(v["virementID"].as_string());
    return bj::object{{"contractID", id}, {"number", id},
                      {"fileURL", "https://files.example/contracts/" + id + ".pdf"},
                      {"employee", "vendeur" + digits(rng, 2)}, {"customerID", customerID},
                      {"virements", bj::object{{vid, std::move(v)}}}, {"creation_date", stamp(rng)}};
}

// The sales point number p with every key the reader reads and the given contract maps.
inline bj::object salesPointRecord(std::mt19937& rng, int p, bj::object contracts, bj::object expired)
{
    const std::string key = "pdv-" + std::to_string(1000 + p);
    bj::object pdv{{"pdvID", key}, {"name", "Magasin " + std::to_string(p)}, {"street", "Grand-Place"},
                   {"street_number", int(1 + rng() % 90)}, {"postal_code", int(1000 + rng() % 8999)},
                   {"city", "Liège"}, {"country", "Belgique"}, {"country_code", "BE"}, {"latitude", 50.64},
                   {"longitude", 5.57}, {"language", "fr"}, {"email", key + "@example.com"}};
    bj::array hours;
    for (int d = 1; d <= 6; ++d)
        hours.push_back(bj::object{{"opens", "09:30:00"}, {"closes", "18:00:00"}, {"dayOfWeek", d}});
    pdv["openingHours"] = std::move(hours);
    pdv["closurePeriods"] = bj::array{bj::object{{"fromDate", stamp(rng)}, {"toDate", stamp(rng)}, {"type", "congé"}}};
    pdv["employees"] = bj::object{{"w1", bj::object{{"username", "vendeur1"}, {"password", "x"}}},
                                  {"w2", bj::object{{"username", "vendeur2"}, {"password", "y"}}}};
    pdv["contracts"] = std::move(contracts);
    pdv["contracts_expired"] = std::move(expired);
    pdv["invisible"] = false;
    pdv["coming_soon"] = false;
    pdv["action_codes"] = bj::array{"ac-1", "ac-2"};
    pdv["partner"] = "partner";
    pdv["logo"] = "https://files.example/logo.png";
    pdv["position"] = p;
    pdv["voucher"] = 1;
    pdv["pricing_factor"] = 0.8;
    pdv["expedition"] = 0;
    pdv["creation_date"] = stamp(rng);
    return pdv;
}

} // namespace bench_support

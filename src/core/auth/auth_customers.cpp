#include "auth/auth.h"

#include "auth/trade_in_readers.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "json/field_reader.h"
#include "settings/secure_store.h"
#include "util/console.h"

namespace znt {

namespace bj = boost::json;
using json::member;

namespace {

DHL readDhl(const bj::object& o)
{
    DHL d;
    d.plannedShippingDateAndTime = fields::text(o, "plannedShippingDateAndTime");
    d.shipmentTrackingNumber = fields::text(o, "shipmentTrackingNumber");
    d.shipmentTrackingUrl = fields::text(o, "shipmentTrackingUrl");
    d.packageTrackingNumber = fields::text(o, "packageTrackingNumber");
    d.packageTrackingUrl = fields::text(o, "packageTrackingUrl");
    d.document = fields::text(o, "document");
    d.creation_date = fields::date(o, "creation_date");
    return d;
}

// Built only from a `type` text and at least one `infos` entry; the first entry that is no
// text ends the copy of the details.
std::optional<DeviceInfo> readDeviceInfo(const bj::object& o)
{
    std::optional<QString> type = fields::text(o, "type");
    QList<std::pair<QString, QString>> infos;
    if (const bj::value* v = member(o, "infos"); v && v->is_object()) {
        for (const auto& entry : v->get_object()) {
            if (!entry.value().is_string())
                break;
            infos.emplace_back(json::toQString(entry.key()), json::toQString(entry.value().get_string()));
        }
    }
    if (!type || infos.isEmpty())
        return std::nullopt;
    return DeviceInfo{std::move(type), std::move(infos)};
}

// The price grid: a list of numbers, else the empty list and a console line.
QList<double> readPhoneValues(const bj::value* v)
{
    if (!v || v->is_null())
        return {};
    if (!v->is_array()) {
        printLine(QStringLiteral("ALL PHONE VALUES ERROR : \"all_phone_values\" n'est pas une liste."));
        return {};
    }
    QList<double> out;
    out.reserve(qsizetype(v->get_array().size()));
    for (const bj::value& item : v->get_array()) {
        if (!item.is_number()) {
            printLine(QStringLiteral("ALL PHONE VALUES ERROR : \"all_phone_values\" contient une valeur qui n'est pas un nombre : %1")
                          .arg(json::valueAsText(item)));
            return {};
        }
        out.push_back(item.to_number<double>());
    }
    return out;
}

// A stored list taken whole, like fields::list, moved out of the answer rather than copied
// when it can be (an answer in an arena is copied: the customer outlives it).
std::optional<bj::array> takeList(bj::value* v)
{
    if (v && v->is_array())
        return json::detached(std::move(v->get_array()));
    return std::nullopt;
}

// One of the customer's referral codes: absent when the record names none (or by a value that
// is no id) and when the code's stored value is no record; a code named but not stored is an
// empty code. A read that failed (error status, dropped connection, time-out) throws: the
// customer's read fails with it, for a code that could not be read is not one he lacks.
QCoro::Task<std::optional<SponsorshipCode>> readCode(Auth& auth, const bj::value* id)
{
    if (!id || !id->is_string())
        co_return std::nullopt;
    co_return co_await auth.getReadableSponsorshipCode(json::toQString(id->get_string()));
}

} // namespace

namespace readers {

Customer customer(bj::object& o)
{
    Customer c;
    readCustomer(o, c);
    return c;
}

void readCustomer(bj::object& o, Customer& c)
{
    static const fields::RecordKeys keys{
        "userID", "language", "dhl", "device_info", "phone_value", "all_phone_values", "last_price_update",
        "added_price", "dead_screen", "value_screen", "value_border", "value_photo_1", "value_photo_2",
        "checkbox_data", "checkbox_comm", "imei", "qr_code_link", "qr_code_png", "qr_code_url", "vorlen_name",
        "has_module_4g", "has_touch_id", "donation", "timeline", "device_state", "selected_payment",
        "pricing_factor", "expedition_mode", "blacklisted", "registration_date", "last_connection_date",
        "firstname", "lastname", "email", "phone_prefix", "phone", "street", "street_number", "postal_code",
        "city", "country", "country_code", "iban", "contractID", "signature", "voucher"};
    const fields::Members m(o, keys);
    // A member of the record, which the reader owns and may move lists out of.
    auto own = [&m](fields::RecordKey key) { return const_cast<bj::value*>(m[key]); };
    c.userID = fields::textOf(m["userID"]);
    c.language = fields::textOf(m["language"]);
    if (const bj::value* v = m["dhl"]; v && v->is_object())
        c.dhl = readDhl(v->get_object());
    if (const bj::value* v = m["device_info"]; v && v->is_object())
        c.device_info = readDeviceInfo(v->get_object());
    c.phone_value = fields::realOf(m["phone_value"]);
    c.all_phone_values = readPhoneValues(m["all_phone_values"]);
    c.last_price_update = fields::dateOf(m["last_price_update"]);
    c.added_price = fields::realOf(m["added_price"]);
    c.dead_screen = fields::flagOf(m["dead_screen"]);
    c.value_screen = fields::integerOf(m["value_screen"]);
    c.value_border = fields::integerOf(m["value_border"]);
    c.value_photo_1 = fields::integerOf(m["value_photo_1"]);
    c.value_photo_2 = fields::integerOf(m["value_photo_2"]);
    c.checkbox_data = fields::flagOf(m["checkbox_data"]);
    c.checkbox_comm = fields::flagOf(m["checkbox_comm"]);
    c.imei = fields::textOf(m["imei"]);
    c.qr_code_link = fields::textOf(m["qr_code_link"]);
    c.qr_code_png = fields::textOf(m["qr_code_png"]);
    c.qr_code_url = fields::textOf(m["qr_code_url"]);
    c.vorlen_name = fields::textOf(m["vorlen_name"]);
    c.has_module_4g = fields::flagOf(m["has_module_4g"]);
    c.has_touch_id = fields::flagOf(m["has_touch_id"]);
    c.donation = fields::flagOf(m["donation"]);
    if (std::optional<bj::array> steps = takeList(own("timeline")))
        c.timeline = Timeline{std::move(*steps), std::nullopt, std::nullopt};
    else
        printLine(QStringLiteral("TIMELINE : aucune liste sous \"timeline\"."));
    c.device_state = takeList(own("device_state"));
    if (!c.device_state)
        c.device_state = bj::array();
    c.selected_payment = takeList(own("selected_payment"));
    if (!c.selected_payment)
        c.selected_payment = bj::array{"", ""};
    c.pricing_factor = fields::realOf(m["pricing_factor"]);
    c.expedition_mode = fields::integerOf(m["expedition_mode"]);
    c.blacklisted = fields::flagOf(m["blacklisted"]);
    c.registration_date = fields::dateOf(m["registration_date"]);
    c.last_connection_date = fields::dateOf(m["last_connection_date"]);
    c.firstname = fields::textOf(m["firstname"]);
    c.lastname = fields::textOf(m["lastname"]);
    c.email = fields::textOf(m["email"]);
    c.phone_prefix = fields::textOf(m["phone_prefix"]);
    c.phone = fields::textOf(m["phone"]);
    c.street = fields::textOf(m["street"]);
    c.street_number = fields::integerOf(m["street_number"]);
    c.postal_code = fields::integerOf(m["postal_code"]);
    c.city = fields::textOf(m["city"]);
    c.country = fields::textOf(m["country"]);
    c.country_code = fields::textOf(m["country_code"]);
    c.iban = fields::textOf(m["iban"]);
    c.contractID = fields::textOf(m["contractID"]);
    c.signature = fields::textOf(m["signature"]);
    c.voucher = fields::integerOf(m["voucher"]);
}

QList<Customer> customersWithContract(std::optional<bj::value> answer)
{
    QList<Customer> out;
    if (!answer)
        return out;
    if (!answer->is_object())
        throw Error(QStringLiteral("Clients : la réponse de la base de données n'est pas un objet JSON."));
    bj::object& all = answer->get_object();
    out.reserve(qsizetype(all.size()));
    for (auto& entry : all) {
        if (!entry.value().is_object()) {
            printLine(QStringLiteral("Clients : la fiche \"%1\" n'est pas un objet JSON.").arg(json::toQString(entry.key())));
            break;
        }
        readCustomer(entry.value().get_object(), out.emplace_back()); // filled in place
        // The record is done with: its memory goes back now, still warm, to be taken by the next
        // customers' texts, rather than with the whole answer at the end.
        entry.value().emplace_null();
    }
    return out;
}

} // namespace readers

QCoro::Task<std::optional<Customer>> Auth::getCustomerInfos(QString userID, ReadFailure onFailure)
{
    const QString copyKey = QStringLiteral("getCustomerInfos_") + userID;
    const std::optional<QString> path = dbPath(u"fonaro/users", {userID});
    if (!path)
        co_return std::nullopt; // no stored record can have such a key
    std::optional<Customer> found;
    try {
        std::optional<bj::value> stored = co_await firebaseGetData(GetDataArgs::atPath(*path));
        if (!stored)
            co_return std::nullopt;
        if (!stored->is_object())
            throw Error(QStringLiteral("Client : la fiche enregistrée n'est pas un objet JSON."));
        bj::object& record = stored->get_object();
        // The two codes are read at their place in the record's order, parent first.
        std::optional<SponsorshipCode> parent = co_await readCode(*this, member(record, "sponsorship_code_parent"));
        std::optional<SponsorshipCode> child = co_await readCode(*this, member(record, "sponsorship_code_child"));
        Customer c = readers::customer(record);
        c.sponsorship_code_parent = std::move(parent);
        c.sponsorship_code_child = std::move(child);
        found = std::move(c);
    } catch (const std::exception& e) {
        if (onFailure == ReadFailure::Thrown)
            throw;
        printLine(errorText(e));
        co_return std::nullopt;
    }
    // The copy holds personal data: it goes to the encrypted preferences store.
    const bool written = co_await Cloud::instance().secureStore().write(copyKey, Customer::encode(*found));
    if (!written)
        throw Error(QStringLiteral("Préférences : la copie du client n'a pas pu être enregistrée."));
    co_return found;
}

QCoro::Task<QList<Customer>> Auth::getAllCustomersWithContract()
{
    const QString url = Cloud::instance().settings().databaseUrl
        + QStringLiteral(R"(fonaro/users.json?orderBy="contractID"&startAt="S")");
    GetDataArgs args;
    args.url = url;
    std::optional<bj::value> answer = co_await firebaseGetData(std::move(args));
    co_return readers::customersWithContract(std::move(answer));
}

} // namespace znt

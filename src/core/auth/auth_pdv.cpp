#include "auth/auth.h"

#include "auth/trade_in_readers.h"
#include "cloud/cloud.h"
#include "error.h"
#include "json/field_reader.h"
#include "util/console.h"

namespace znt {

namespace bj = boost::json;
using json::member;

namespace {

OpeningHour readOpeningHour(const bj::object& o)
{
    return {fields::timeOfDay(o, "opens"), fields::timeOfDay(o, "closes"), fields::integer(o, "dayOfWeek")};
}

ClosurePeriod readClosurePeriod(const bj::object& o)
{
    return {fields::date(o, "fromDate"), fields::date(o, "toDate"), fields::text(o, "type")};
}

Worker readWorker(const bj::object& o)
{
    Worker w;
    w.username = fields::text(o, "username");
    w.password = fields::text(o, "password");
    return w;
}

Virement readVirement(const bj::object& o)
{
    Virement v;
    v.virementID = fields::text(o, "virementID");
    v.contractID = fields::text(o, "contractID");
    v.type = fields::integer(o, "type");
    v.recipientID = fields::text(o, "recipientID");
    v.amount = fields::real(o, "amount");
    v.state = fields::integer(o, "state");
    v.to_do_date = fields::date(o, "to_do_date");
    v.done_date = fields::date(o, "done_date");
    v.creation_date = fields::date(o, "creation_date");
    return v;
}

// A map of contracts; a contract whose transfers cannot be read ends the map.
QList<Contract> readContracts(const bj::object& o, std::string_view key)
{
    QList<Contract> out;
    fields::recordMap(o, key, [&](std::string_view, const bj::object& record) {
        std::optional<Contract> c = readers::contract(record);
        if (!c)
            return false;
        out.push_back(std::move(*c));
        return true;
    });
    return out;
}

const bj::object& answerObject(const bj::value& answer)
{
    if (!answer.is_object())
        throw Error(QStringLiteral("Points de vente : la réponse de la base de données n'est pas un objet JSON."));
    return answer.get_object();
}

} // namespace

namespace readers {

std::optional<Contract> contract(const bj::object& o, QList<QString>* transferKeys)
{
    Contract c;
    c.contractID = fields::text(o, "contractID");
    c.number = fields::text(o, "number");
    c.fileURL = fields::text(o, "fileURL");
    c.employee = fields::text(o, "employee");
    c.customerID = fields::text(o, "customerID");
    if (const bj::value* v = member(o, "virements"); v && !v->is_null()) {
        if (!v->is_object())
            return std::nullopt;
        c.virements.reserve(qsizetype(v->get_object().size()));
        for (const auto& entry : v->get_object()) {
            if (!entry.value().is_object())
                return std::nullopt;
            c.virements.push_back(readVirement(entry.value().get_object()));
            if (transferKeys)
                transferKeys->push_back(json::toQString(entry.key()));
        }
    }
    c.reconciliationFileURL = fields::text(o, "reconciliationFileURL");
    c.original_contractID = fields::text(o, "original_contractID");
    c.new_contractID = fields::text(o, "new_contractID");
    c.creation_date = fields::date(o, "creation_date");
    return c;
}

QList<PointDeVente> allPdv(const std::optional<bj::value>& answer, bool withDetails)
{
    QList<PointDeVente> out;
    if (!answer)
        return out;
    const bj::object& all = answerObject(*answer);
    out.reserve(qsizetype(all.size()));
    for (const auto& entry : all) {
        if (!entry.value().is_object())
            break;
        const bj::object& o = entry.value().get_object();
        PointDeVente p;
        p.pdvID = fields::text(o, "pdvID");
        p.name = fields::text(o, "name");
        p.street = fields::text(o, "street");
        p.streetnumber = fields::integer(o, "street_number");
        p.postal_code = fields::integer(o, "postal_code");
        p.city = fields::text(o, "city");
        p.country = fields::text(o, "country");
        p.country_code = fields::text(o, "country_code");
        p.latitude = fields::real(o, "latitude");
        p.longitude = fields::real(o, "longitude");
        p.language = fields::text(o, "language");
        p.openingHours = fields::recordList(o, "openingHours", readOpeningHour);
        p.closurePeriods = fields::recordList(o, "closurePeriods", readClosurePeriod);
        if (withDetails) {
            p.email = fields::text(o, "email");
            fields::recordMap(o, "employees", [&](std::string_view, const bj::object& w) {
                p.employees.push_back(readWorker(w));
            });
            p.contracts = readContracts(o, "contracts");
            p.contracts_expired = readContracts(o, "contracts_expired");
        }
        p.invisible = fields::flag(o, "invisible");
        p.coming_soon = fields::flag(o, "coming_soon");
        if (const bj::value* v = member(o, "action_codes"); !v || v->is_null())
            p.action_codes = bj::array();
        else if (v->is_array())
            p.action_codes = json::detached(v->get_array());
        else
            printLine(QStringLiteral("PDV ACTION CODES IDS : \"action_codes\" n'est pas une liste : %1")
                          .arg(json::valueAsText(*v)));
        p.partner = fields::text(o, "partner");
        p.logo = fields::text(o, "logo");
        p.position = fields::integer(o, "position");
        p.voucher = fields::integer(o, "voucher");
        p.pricing_factor = fields::real(o, "pricing_factor");
        p.expedition = fields::integer(o, "expedition");
        p.creation_date = fields::date(o, "creation_date");
        out.push_back(std::move(p));
    }
    return out;
}

ContractLookup findContract(const std::optional<bj::value>& answer, QStringView contractID)
{
    ContractLookup found;
    if (!answer)
        return found;
    const bj::object& all = answerObject(*answer);
    const QByteArray wanted = contractID.toUtf8();
    const bj::string_view wantedKey(wanted.constData(), std::size_t(wanted.size()));
    for (auto entry = all.begin(); entry != all.end(); ++entry) {
        if (entry->value().is_null())
            continue;
        if (!entry->value().is_object()) {
            // A sales point that is no record ends the scan; the sales points after it are unread.
            found.complete = std::next(entry) == all.end();
            break;
        }
        const bj::value* contracts = member(entry->value().get_object(), "contracts");
        if (!contracts || !contracts->is_object())
            continue;
        const bj::value* match = contracts->get_object().if_contains(wantedKey);
        if (!match)
            continue;
        // Key and contract are set together, only from a contract read whole.
        QList<QString> keys;
        std::optional<Contract> c = match->is_object() ? contract(match->get_object(), &keys) : std::nullopt;
        if (!c) {
            found.unreadableMatch = true;
            continue;
        }
        found.contract = std::move(c);
        found.pdvKey = json::toQString(entry->key());
        found.transferKeys = std::move(keys);
    }
    return found;
}

} // namespace readers

QCoro::Task<QList<PointDeVente>> Auth::getAllPDV(bool withDetails)
{
    const std::optional<bj::value> answer = co_await firebaseGetData(GetDataArgs::atPath(QStringLiteral("ravelin/pdv")));
    co_return readers::allPdv(answer, withDetails);
}

QCoro::Task<ContractLookup> Auth::getContractInfos(QString contractID)
{
    const std::optional<bj::value> answer = co_await firebaseGetData(GetDataArgs::atPath(QStringLiteral("ravelin/pdv")));
    co_return readers::findContract(answer, contractID);
}

} // namespace znt

#include "tradein/contract_rows.h"

#include "util/date_text.h"

#include <QHash>
#include <algorithm>

namespace znt {

namespace {

using Text = std::optional<QString>;
using CustomerText = Text Customer::*;

// A customer with his search keys in one allocation; the rows hold aliases into it.
struct JoinedCustomer {
    Customer customer;
    ContractSearchKeys keys;
};

std::shared_ptr<JoinedCustomer> joined(Customer&& c)
{
    auto j = std::make_shared<JoinedCustomer>();
    j->customer = std::move(c);
    const Customer& k = j->customer;
    j->keys = {k.imei.value_or(QString()).toLower(), k.email.value_or(QString()).toLower(),
               k.lastname.value_or(QString()).toLower(), k.firstname.value_or(QString()).toLower()};
    return j;
}

// Absent is the lowest value.
template <typename T, typename Compare>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b, Compare compare)
{
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    return compare(*a, *b);
}

int compareText(const Text& a, const Text& b)
{
    return compareOptional(a, b, [](const QString& x, const QString& y) {
        const int c = QString::compare(x, y, Qt::CaseSensitive);
        return (c > 0) - (c < 0);
    });
}

template <typename T>
int compareOrdered(const std::optional<T>& a, const std::optional<T>& b)
{
    return compareOptional(a, b, [](const T& x, const T& y) { return (y < x) - (x < y); });
}

Text customerText(const MyContract& row, CustomerText field)
{
    if (!row.customer)
        return std::nullopt;
    return (*row.customer).*field;
}

std::optional<double> amount(const MyContract& row)
{
    return row.customer ? row.customer->phone_value : std::nullopt;
}

Text capacity(const MyContract& row)
{
    if (!row.customer || !row.customer->device_info || !row.customer->device_info->infos)
        return std::nullopt;
    for (const auto& [key, value] : *row.customer->device_info->infos)
        if (key == QLatin1String("diskSpaceInt"))
            return value;
    return std::nullopt;
}

Text pdvName(const MyContract& row)
{
    return row.pdv ? row.pdv->name : std::nullopt;
}

Text amountText(const MyContract& row)
{
    const std::optional<double> v = amount(row);
    if (!v)
        return std::nullopt;
    return QString::number(*v, 'f', 2) + QStringLiteral(" €");
}

Text dateText(const MyContract& row)
{
    if (!row.creation_date)
        return std::nullopt;
    return ShowDate(*row.creation_date) + QStringLiteral(" à ") + ShowHour(*row.creation_date, QStringLiteral(":"), false, false);
}

struct Column {
    const char16_t* title;
    double width;
    Text (*text)(const MyContract&);
    int (*compare)(const MyContract&, const MyContract&);
};

template <CustomerText Field>
Text ofCustomer(const MyContract& row)
{
    return customerText(row, Field);
}

template <Text (*Get)(const MyContract&)>
int byText(const MyContract& a, const MyContract& b)
{
    return compareText(Get(a), Get(b));
}

Text customerId(const MyContract& r) { return r.customerID; }
Text contractId(const MyContract& r) { return r.contractID; }

const Column kColumns[ContractColumnCount] = {
    {u"ID", 0.03, customerId, byText<customerId>},
    {u"N° contrat", 0.07, contractId, byText<contractId>},
    {u"Montant", 0.06, amountText, [](const MyContract& a, const MyContract& b) { return compareOrdered(amount(a), amount(b)); }},
    {u"Date de création", 0.09, dateText,
     [](const MyContract& a, const MyContract& b) { return compareOrdered(a.creation_date, b.creation_date); }},
    {u"IMEI", 0.08, ofCustomer<&Customer::imei>, byText<ofCustomer<&Customer::imei>>},
    {u"Appareil", 0.10, ofCustomer<&Customer::vorlen_name>, byText<ofCustomer<&Customer::vorlen_name>>},
    {u"Capacité", 0.05, capacity, byText<capacity>},
    {u"Point relais", 0.07, pdvName, byText<pdvName>},
    {u"Nom", 0.10, ofCustomer<&Customer::lastname>, byText<ofCustomer<&Customer::lastname>>},
    {u"Prénom", 0.10, ofCustomer<&Customer::firstname>, byText<ofCustomer<&Customer::firstname>>},
    {u"E-mail", 0.10, ofCustomer<&Customer::email>, byText<ofCustomer<&Customer::email>>},
    {u"IBAN", 0.10, ofCustomer<&Customer::iban>, byText<ofCustomer<&Customer::iban>>},
};

} // namespace

QString MyContract::toString() const
{
    return contractTextLines(*this)
               .add("pdv", pdv ? pdv->toString() : QStringLiteral("null"))
               .add("customer", customer ? customer->toString() : QStringLiteral("null"))
               .str()
        + QLatin1Char('\n');
}

ContractRows joinContracts(QList<PointDeVente> pdvs, QList<Customer> customers)
{
    // userID -> position of its first customer; a customer becomes shared at his first row.
    QHash<QString, qsizetype> byId;
    byId.reserve(customers.size());
    for (qsizetype i = 0; i < customers.size(); ++i)
        if (const Text& id = std::as_const(customers)[i].userID; id && !byId.contains(*id))
            byId.insert(*id, i);
    std::vector<std::shared_ptr<JoinedCustomer>> shared(std::size_t(customers.size()));

    std::size_t count = 0;
    for (const PointDeVente& p : pdvs)
        count += std::size_t(p.contracts.size());
    ContractRows rows;
    rows.reserve(count);
    for (PointDeVente& p : pdvs) {
        auto pdv = std::make_shared<const PointDeVente>(std::move(p));
        for (const Contract& c : pdv->contracts) {
            auto row = std::make_shared<MyContract>();
            row->contractID = c.contractID;
            row->number = c.number;
            row->fileURL = c.fileURL;
            row->employee = c.employee;
            row->customerID = c.customerID;
            row->virements = c.virements;
            row->reconciliationFileURL = c.reconciliationFileURL;
            row->original_contractID = c.original_contractID;
            row->new_contractID = c.new_contractID;
            row->creation_date = c.creation_date;
            row->pdv = pdv;
            if (c.customerID) {
                if (auto it = byId.constFind(*c.customerID); it != byId.cend()) {
                    std::shared_ptr<JoinedCustomer>& j = shared[std::size_t(*it)];
                    if (!j)
                        j = joined(std::move(customers[*it]));
                    row->customer = std::shared_ptr<const Customer>(j, &j->customer);
                    row->searchKeys = std::shared_ptr<const ContractSearchKeys>(j, &j->keys);
                }
            }
            rows.push_back(std::move(row));
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ContractRow& a, const ContractRow& b) {
        return compareText(a->contractID, b->contractID) > 0;
    });
    return rows;
}

QStringList contractTitles()
{
    QStringList out;
    for (const Column& c : kColumns)
        out << QString::fromUtf16(c.title);
    return out;
}

QList<double> contractTitleSizes()
{
    QList<double> out;
    for (const Column& c : kColumns)
        out << c.width;
    return out;
}

QStringList contractCellTexts(const MyContract& row)
{
    QStringList out;
    out.reserve(ContractColumnCount);
    for (const Column& c : kColumns)
        out << c.text(row).value_or(QString());
    return out;
}

std::vector<ContractComparator> contractComparators(bool ascending)
{
    std::vector<ContractComparator> out;
    out.reserve(ContractColumnCount);
    for (const Column& c : kColumns) {
        if (ascending)
            out.emplace_back(c.compare);
        else
            out.emplace_back([f = c.compare](const MyContract& a, const MyContract& b) { return -f(a, b); });
    }
    return out;
}

bool contractMatchesLowered(const MyContract& row, const QString& lowered)
{
    if (lowered.isEmpty())
        return true;
    if (!row.searchKeys)
        return false;
    const ContractSearchKeys& k = *row.searchKeys;
    return k.imei.contains(lowered) || k.email.contains(lowered) || k.lastname.contains(lowered)
        || k.firstname.contains(lowered);
}

bool ContractSearch::operator()(const MyContract& row, const QString& typed)
{
    if (typed.size() != typed_.size() || typed != typed_) {
        typed_ = typed;
        lowered_ = typed.toLower();
    }
    return contractMatchesLowered(row, lowered_);
}

ContractSubmit contractSubmit(const ContractRows& rows, const QString& typed, std::size_t shown)
{
    ContractSubmit out;
    for (const ContractRow& r : rows) {
        if (r->customer && r->customer->imei && *r->customer->imei == typed) {
            out.row = r;
            break;
        }
    }
    if (!out.row)
        out.outcome = ContractSubmitOutcome::NoMatch;
    else
        out.outcome = shown == 1 ? ContractSubmitOutcome::Tick : ContractSubmitOutcome::SeveralShown;
    return out;
}

QString contractPdfFileName(const std::optional<QString>& contractID)
{
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    QString name = contractID.value_or(QString());
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || unsafe.contains(c))
            c = QLatin1Char('_');
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.'))
        ++dots;
    name.remove(0, dots);
    if (name.isEmpty())
        name = QStringLiteral("contrat");
    return name + QStringLiteral(".pdf");
}

} // namespace znt

/*
 * Joins the loaded points of sale, their contracts and the customers into table rows sorted by
 * contract id, highest first, and serves the contract table its titles, widths, cell texts,
 * comparators, search and submit. joinContracts moves both lists into one shared pool; every row,
 * point-of-sale pointer and customer pointer it hands out is an aliasing shared_ptr into that
 * pool, so the pool lives as long as any of them. Customers are found by userID through an
 * open-addressed index, and each customer named by a contract gets a lower-cased search text in
 * one pool buffer that its rows view. The column table kColumns gives titles, widths, cell texts
 * and sort keys in one shared order.
 */
#include "tradein/contract_rows.h"

#include "util/date_text.h"
#include "util/sort_key.h"

#include <QHash>
#include <algorithm>

namespace znt {

namespace {

using Text = std::optional<QString>;
using CustomerText = Text Customer::*;

// The rows of one load with the records and the search texts they point into, in one block.
struct RowPool {
    QList<PointDeVente> pdvs;
    QList<Customer> customers;
    // Rows hold views into this buffer, so they are taken only once it is complete, as an append
    // may reallocate it.
    QString searchTexts; // every named customer's search text, one after the other
    // Reserved to the final count before filling, because each row handed out points at its
    // element and a reallocation would move them.
    std::vector<MyContract> rows;
};

// Appends `text` lower-cased: plain ASCII directly, anything else through QString::toLower,
// which the typed text goes through too.
void appendLowered(QString& out, const std::optional<QString>& text)
{
    // An absent field appends nothing, leaving only the separators around it.
    if (!text)
        return;
    const QString& t = *text;
    const char16_t* p = reinterpret_cast<const char16_t*>(t.constData());
    const qsizetype n = t.size();
    // ASCII fast path: each unit lowers to exactly one unit, so the output grows by n; adding 32
    // turns 'A' (65) into 'a' (97), so "Ab1" gives "ab1".
    if (std::all_of(p, p + n, [](char16_t c) { return c < 0x80; })) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char16_t* q = reinterpret_cast<char16_t*>(out.data()) + at;
        for (qsizetype i = 0; i < n; ++i)
            q[i] = (p[i] >= u'A' && p[i] <= u'Z') ? char16_t(p[i] + 32) : p[i];
    } else {
        // Outside ASCII lower case may change the length, so the whole lowered text is appended.
        out += t.toLower();
    }
}

// Appends the lower-cased fields the search looks in, joined by the separator.
void appendSearchText(QString& out, const Customer& c)
{
    appendLowered(out, c.imei);
    // The separator keeps a typed text from matching across two fields unless it holds the
    // separator itself, a case ContractSearch handles on its own.
    out += QChar(kContractSearchSeparator);
    appendLowered(out, c.email);
    out += QChar(kContractSearchSeparator);
    appendLowered(out, c.lastname);
    out += QChar(kContractSearchSeparator);
    appendLowered(out, c.firstname);
}

// userID -> position of the first customer that has it: an open-addressed table in one block.
class CustomerIndex {
public:
    explicit CustomerIndex(const QList<Customer>& customers) : customers_(customers)
    {
        // A power of two of at least 16 and at least twice the count keeps the table at most half
        // full, so every probe reaches an empty slot; 20 customers give 16, then 32, then 64.
        std::size_t size = 16;
        while (size < 2 * std::size_t(customers.size()))
            size *= 2;
        // With a power-of-two size, masking a hash with size - 1 gives its slot.
        mask_ = size - 1;
        slots_.assign(size, Slot{});
        for (qsizetype i = 0; i < customers.size(); ++i) {
            const std::optional<QString>& id = customers[i].userID;
            if (!id)
                continue;
            const std::size_t h = qHash(QStringView(*id));
            std::size_t s = h & mask_;
            // Linear probing: step to the next slot, wrapping through the mask, until a slot is
            // empty or holds the same hash and an equal id.
            while (slots_[s].index >= 0 && !(slots_[s].hash == h && *customers[slots_[s].index].userID == *id))
                s = (s + 1) & mask_;
            // Duplicate ids keep the first customer's position.
            if (slots_[s].index < 0) // else an earlier customer has this id
                slots_[s] = Slot{h, i};
        }
    }

    // The position, or -1.
    qsizetype find(QStringView id) const
    {
        const std::size_t h = qHash(id);
        // The search ends at the first empty slot; only customers with a userID are stored, so the
        // dereference below always has a value.
        for (std::size_t s = h & mask_; slots_[s].index >= 0; s = (s + 1) & mask_)
            if (slots_[s].hash == h && QStringView(*customers_[slots_[s].index].userID) == id)
                return slots_[s].index;
        return -1;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        // -1 marks an empty slot.
        qsizetype index = -1;
    };
    // A reference: the index must not outlive the list it was built on.
    const QList<Customer>& customers_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// A contract's place in the load and its id, with the first twelve UTF-16 code units of the id
// packed into three words whose order is the text order of those units: most comparisons of
// the sort end there, without reading the text itself.
struct IdKey {
    quint64 words[3] = {0, 0, 0};
    QStringView id;
    bool hasId = false;
    qsizetype pdv = 0;
    qsizetype contract = 0;
    qsizetype customer = -1; // the position of its customer, or -1
};

IdKey sortKey(const std::optional<QString>& id, qsizetype pdv, qsizetype contract)
{
    IdKey k;
    k.pdv = pdv;
    k.contract = contract;
    if (!id)
        return k;
    k.hasId = true;
    k.id = *id;
    // Unit i goes into word i / 4 at bit 48, 32, 16 or 0, so the first unit is the most
    // significant; a shorter id leaves zeros and compares lower than a longer one it begins.
    for (qsizetype i = 0; i < std::min<qsizetype>(12, k.id.size()); ++i)
        k.words[i / 4] |= quint64(k.id[i].unicode()) << (16 * (3 - i % 4));
    return k;
}

// Highest id first, rows without id last, equal ids in load order.
bool comesFirst(const IdKey& a, const IdKey& b)
{
    // Rows with an id come before rows without one.
    if (a.hasId != b.hasId)
        return a.hasId;
    if (a.hasId) {
        // Descending on the packed words; only when all twelve units are equal is the full text
        // compared.
        for (int w = 0; w < 3; ++w)
            if (a.words[w] != b.words[w])
                return a.words[w] > b.words[w];
        if (const int c = QtPrivate::compareStrings(a.id, b.id, Qt::CaseSensitive); c != 0)
            return c > 0;
    }
    // The final tie-break on load position makes the unstable std::sort give one fixed order.
    return a.pdv != b.pdv ? a.pdv < b.pdv : a.contract < b.contract;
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
    // The first entry keyed "diskSpaceInt" gives the capacity.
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
    // Two decimals and the euro sign, e.g. 150 gives "150.00 €".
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
    // The order: a key the table computes once per row and sort.
    SortKey (*key)(const MyContract&);
};

// One instantiation per field, so that each column gets a plain function pointer.
template <CustomerText Field>
Text ofCustomer(const MyContract& row)
{
    return customerText(row, Field);
}

// A text's key: absent first, then texts by UTF-16 code units (case counts).
template <Text (*Get)(const MyContract&)>
SortKey textKey(const MyContract& row)
{
    Text t = Get(row);
    return t ? SortKey(std::move(*t)) : SortKey();
}

// The amount's key: absent first, then by value.
SortKey amountKey(const MyContract& row)
{
    const std::optional<double> v = amount(row);
    return v ? SortKey(*v) : SortKey();
}

SortKey dateKey(const MyContract& row) { return dateSortKey(row.creation_date); }

Text customerId(const MyContract& r) { return r.customerID; }
Text contractId(const MyContract& r) { return r.contractID; }

// The order of these entries is the column order of titles, widths, cell texts and comparators
// alike.
const Column kColumns[ContractColumnCount] = {
    {u"ID", 0.03, customerId, textKey<customerId>},
    {u"N° contrat", 0.07, contractId, textKey<contractId>},
    {u"Montant", 0.06, amountText, amountKey},
    {u"Date de création", 0.09, dateText, dateKey},
    {u"IMEI", 0.08, ofCustomer<&Customer::imei>, textKey<ofCustomer<&Customer::imei>>},
    {u"Appareil", 0.10, ofCustomer<&Customer::vorlen_name>, textKey<ofCustomer<&Customer::vorlen_name>>},
    {u"Capacité", 0.05, capacity, textKey<capacity>},
    {u"Point relais", 0.07, pdvName, textKey<pdvName>},
    {u"Nom", 0.10, ofCustomer<&Customer::lastname>, textKey<ofCustomer<&Customer::lastname>>},
    {u"Prénom", 0.10, ofCustomer<&Customer::firstname>, textKey<ofCustomer<&Customer::firstname>>},
    {u"E-mail", 0.10, ofCustomer<&Customer::email>, textKey<ofCustomer<&Customer::email>>},
    {u"IBAN", 0.10, ofCustomer<&Customer::iban>, textKey<ofCustomer<&Customer::iban>>},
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
    auto pool = std::make_shared<RowPool>();
    pool->pdvs = std::move(pdvs);
    pool->customers = std::move(customers);
    const QList<PointDeVente>& allPdvs = pool->pdvs;
    const QList<Customer>& allCustomers = pool->customers;

    // Built on the pool's list, so the references it keeps stay valid as long as the pool.
    const CustomerIndex byId(allCustomers);

    std::size_t count = 0;
    for (const PointDeVente& p : allPdvs)
        count += std::size_t(p.contracts.size());
    std::vector<IdKey> order;
    order.reserve(count);
    // Marks the customers some contract points to; only they get a pointer and a search text.
    std::vector<char> named(std::size_t(allCustomers.size()), 0);
    for (qsizetype p = 0; p < allPdvs.size(); ++p) {
        for (qsizetype c = 0; c < allPdvs[p].contracts.size(); ++c) {
            const Contract& contract = allPdvs[p].contracts[c];
            // Positions are recorded first and sorted; the rows are built afterwards in sorted
            // order.
            IdKey& k = order.emplace_back(sortKey(contract.contractID, p, c));
            if (contract.customerID) {
                k.customer = byId.find(*contract.customerID);
                if (k.customer >= 0)
                    named[std::size_t(k.customer)] = 1;
            }
        }
    }
    std::sort(order.begin(), order.end(), comesFirst);

    // The records the rows share: one pointer each, and one search text per customer named.
    std::vector<std::shared_ptr<const PointDeVente>> pdvPointers;
    pdvPointers.reserve(std::size_t(allPdvs.size()));
    for (const PointDeVente& p : allPdvs)
        pdvPointers.emplace_back(pool, &p);
    // The search texts go into one buffer (its final place known only at the end, as lower
    // case may be longer), each customer's as a start and a length.
    std::vector<std::shared_ptr<const Customer>> customerPointers(std::size_t(allCustomers.size()));
    std::vector<std::pair<qsizetype, qsizetype>> searchSpans(std::size_t(allCustomers.size()), {0, 0});
    // Each field's length plus one for its separator, one more than a customer needs; lower case
    // may lengthen non-ASCII text, so this is only a starting reserve.
    qsizetype estimate = 0;
    for (qsizetype i = 0; i < allCustomers.size(); ++i) {
        if (!named[std::size_t(i)])
            continue;
        const Customer& c = allCustomers[i];
        for (const std::optional<QString>* f : {&c.imei, &c.email, &c.lastname, &c.firstname})
            estimate += *f ? (*f)->size() + 1 : 1;
    }
    QString& buffer = pool->searchTexts;
    buffer.reserve(estimate + 16);
    for (qsizetype i = 0; i < allCustomers.size(); ++i) {
        if (!named[std::size_t(i)])
            continue;
        // Customers no contract names keep an empty pointer, which no row refers to.
        customerPointers[std::size_t(i)] = std::shared_ptr<const Customer>(pool, &allCustomers[i]);
        const qsizetype start = buffer.size();
        appendSearchText(buffer, allCustomers[i]);
        searchSpans[std::size_t(i)] = {start, buffer.size() - start};
    }
    // Views are taken only now that no further append can move the buffer.
    const QStringView searchTexts(buffer); // not changed from here on

    pool->rows.reserve(order.size());
    ContractRows rows;
    rows.reserve(order.size());
    for (const IdKey& k : order) {
        const Contract& c = allPdvs[k.pdv].contracts[k.contract];
        MyContract& row = pool->rows.emplace_back();
        row.contractID = c.contractID;
        row.number = c.number;
        row.fileURL = c.fileURL;
        row.employee = c.employee;
        row.customerID = c.customerID;
        row.virements = c.virements;
        row.reconciliationFileURL = c.reconciliationFileURL;
        row.original_contractID = c.original_contractID;
        row.new_contractID = c.new_contractID;
        row.creation_date = c.creation_date;
        row.pdv = pdvPointers[std::size_t(k.pdv)];
        if (k.customer >= 0) {
            row.customer = customerPointers[std::size_t(k.customer)];
            const auto [start, length] = searchSpans[std::size_t(k.customer)];
            // The row views its customer's span of the pool buffer; customers shared by several
            // rows share one text.
            row.searchText = searchTexts.mid(start, length);
        }
        // Aliasing pointer: it keeps the whole pool alive and points at this row.
        rows.push_back(std::shared_ptr<MyContract>(pool, &row));
    }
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
    for (const Column& c : kColumns)
        out.emplace_back(compareByKey<MyContract>(c.key, ascending));
    return out;
}

bool ContractSearch::operator()(const MyContract& row, const QString& typed)
{
    // The lowered text is recomputed only when the typed text changes; comparing sizes first
    // avoids a full comparison in most changes.
    if (typed.size() != typed_.size() || typed != typed_) {
        typed_ = typed;
        lowered_ = typed.toLower();
        holdsSeparator_ = lowered_.contains(QChar(kContractSearchSeparator));
    }
    // An empty search matches every row, even one without a customer.
    if (lowered_.isEmpty())
        return true;
    if (!row.customer)
        return false;
    // Without a separator in the search, one substring test over the joined fields suffices.
    if (!holdsSeparator_)
        return row.searchText.contains(lowered_);
    // A text that holds the separator itself: each field on its own.
    const Customer& c = *row.customer;
    // Each field is lowered and searched alone, so the separator matches only where a field holds
    // it.
    for (const std::optional<QString>* f : {&c.imei, &c.email, &c.lastname, &c.firstname})
        if (f->value_or(QString()).toLower().contains(lowered_))
            return true;
    return false;
}

ContractSubmit contractSubmit(const ContractRows& rows, const QString& typed, std::size_t shown)
{
    ContractSubmit out;
    for (const ContractRow& r : rows) {
        // An exact, case-sensitive IMEI match; the first row in the current order wins.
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
    // Control characters and those listed in unsafe become '_'.
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || unsafe.contains(c))
            c = QLatin1Char('_');
    qsizetype dots = 0;
    // Leading dots are removed, e.g. "..x" gives "x.pdf"; a name left empty becomes "contrat.pdf".
    while (dots < name.size() && name[dots] == QLatin1Char('.'))
        ++dots;
    name.remove(0, dots);
    if (name.isEmpty())
        name = QStringLiteral("contrat");
    return name + QStringLiteral(".pdf");
}

} // namespace znt

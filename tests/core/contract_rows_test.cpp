/*
 * Tests the contract table model. joinContracts merges the sales points' current contracts with
 * the loaded customers into rows that share their sales point and customer records.
 * contractCellTexts, contractComparators, ContractSearch and contractSubmit then give the cell
 * texts, sort order, row filtering and IMEI lookup that work on those rows. The fixtures are JSON
 * trees read through readers::allPdv and readers::customersWithContract and joined fresh for each
 * test. The file also covers the text form of a contract and the PDF file name built from a
 * contract id.
 */
#include "auth/trade_in_readers.h"
#include "json/json_value.h"
#include "support/printers.h"
#include "tradein/contract_rows.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace {

using namespace znt;

// Three sales points: one without contracts, expired contracts that must stay out, a customer
// with two contracts, a contract naming nobody, one without customerID and one without id.
constexpr const char* kPdvs = R"({
  "0000-dhl":{"name":"DHL","contracts":{
      "S-202402-0012":{"contractID":"S-202402-0012","customerID":"u1","creation_date":"2024-02-29 10:00:00.000"},
      "SD-202403-0002":{"contractID":"SD-202403-0002","customerID":"u2","creation_date":"2023-01-05 14:07:33.000"}},
    "contracts_expired":{"S-202401-0001":{"contractID":"S-202401-0001","customerID":"u1"}}},
  "pdv-namur":{"name":"Namur","contracts":{}},
  "pdv-liege":{"name":"Fixmundo Liège","contracts":{
      "S-202403-0001":{"contractID":"S-202403-0001","customerID":"u1","creation_date":"2024-03-01 20:00:00.000Z"},
      "S-202312-0040":{"contractID":"S-202312-0040","customerID":"nobody","creation_date":"2023-12-20 10:00:00.000"},
      "S-202401-0003":{"contractID":"S-202401-0003","creation_date":"2024-01-03 12:00:00.000"},
      "orphan":{"customerID":"u3"},
      "S-202402-0001":{"contractID":"S-202402-0001","customerID":"u4"},
      "S-202402-0002":{"contractID":"S-202402-0002","customerID":"u5"}},
    "contracts_expired":{"S-202311-0001":{"contractID":"S-202311-0001","customerID":"u2"}}}
})";

// u1 appears twice: the first record in answer order is the one joined.
constexpr const char* kCustomers = R"({
  "k1":{"userID":"u1","imei":"356938035643809","phone_value":150,"vorlen_name":"Phone 12","firstname":"Jean",
        "lastname":"dupont","email":"Jean.Dupont@Example.com","iban":"BE71096123456769",
        "device_info":{"type":"ios","infos":{"model":"x","diskSpaceInt":"128"}}},
  "k2":{"userID":"u2","imei":"490154203237518","phone_value":149.5,"firstname":"Anne","lastname":"Martin",
        "email":"anne@example.com","device_info":{"type":"android","infos":{"diskSpaceInt":"64"}}},
  "k1b":{"userID":"u1","imei":"000000000000000","lastname":"Autre"},
  "k3":{"userID":"u3","imei":"353918058394858","phone_value":9.5,"lastname":"Zoé"},
  "k4":{"userID":"u4","imei":"357805023984942","phone_value":1000,"lastname":"Élise",
        "device_info":{"type":"ios","infos":{"diskSpaceInt":"256"}}},
  "k5":{"userID":"u5","imei":"351756051523999","lastname":"Bob",
        "device_info":{"type":"ios","infos":{"diskSpaceInt":"32"}}}
})";

// Reads both fixtures and joins them. The readers' notes on stdout are captured and thrown away.
ContractRows fixtureRows()
{
    // The capture has to be ended by GetCapturedStdout below, or stdout stays redirected.
    testing::internal::CaptureStdout(); // the reader's notes on the fields the fixture leaves out
    QList<PointDeVente> pdvs = readers::allPdv(json::parse(std::string_view(kPdvs)), true);
    QList<Customer> customers = readers::customersWithContract(json::parse(std::string_view(kCustomers)));
    testing::internal::GetCapturedStdout();
    return joinContracts(std::move(pdvs), std::move(customers));
}

// Lists contract ids in row order. A contract without an id is written as "(none)", so it still
// takes a place in the list.
QStringList ids(const ContractRows& rows)
{
    QStringList out;
    for (const ContractRow& r : rows)
        out << r->contractID.value_or(QStringLiteral("(none)"));
    return out;
}

// Returns the first row whose contractID equals `id`. When no row matches, it records a test
// failure and returns a static default row, so the caller always gets a valid reference.
const ContractRow& byId(const ContractRows& rows, const QString& id)
{
    static const ContractRow none;
    for (const ContractRow& r : rows)
        if (r->contractID == id)
            return r;
    ADD_FAILURE() << "no row " << id.toStdString();
    return none;
}

TEST(ContractRows, JoinListsCurrentContractsNewestIdFirstSharingRecords)
{
    // Eight current contracts are expected. The two expired ones and the customer "k1b" add no
    // row.
    const ContractRows rows = fixtureRows();
    // Text order from the highest down; "SD-" sorts above "S-"; no expired contract; the
    // contract without id comes last.
    EXPECT_EQ(ids(rows), (QStringList{"SD-202403-0002", "S-202403-0001", "S-202402-0012", "S-202402-0002",
                                      "S-202402-0001", "S-202401-0003", "S-202312-0040", "(none)"}));

    // u1 owns both rows, in Liège and at DHL, so the two rows can be checked for a shared record.
    const ContractRow& march = byId(rows, "S-202403-0001");
    const ContractRow& february = byId(rows, "S-202402-0012");
    ASSERT_TRUE(march->customer && february->customer);
    EXPECT_EQ(march->customer.get(), february->customer.get()) << "one customer object for his two rows";
    EXPECT_EQ(march->customer->lastname, QStringLiteral("dupont")) << "the first u1 of the answer";
    EXPECT_EQ(march->pdv->name, QStringLiteral("Fixmundo Liège"));
    EXPECT_EQ(march->pdv.get(), byId(rows, "S-202312-0040")->pdv.get()) << "one sales point object for its rows";
    EXPECT_EQ(february->pdv->name, QStringLiteral("DHL"));
    // The sales point is kept whole: its expired contracts stay on the shared object even though
    // they get no row.
    EXPECT_EQ(march->pdv->contracts_expired.size(), 1) << "the sales point is kept whole";

    EXPECT_FALSE(byId(rows, "S-202312-0040")->customer) << "names nobody";
    EXPECT_FALSE(byId(rows, "S-202401-0003")->customer) << "no customerID";
    EXPECT_TRUE(byId(rows, "S-202401-0003")->searchText.isEmpty());
    // The last row is "orphan". It has no contractID, but it is joined to u3 through its
    // customerID.
    ASSERT_TRUE(rows.back()->customer);
    EXPECT_EQ(rows.back()->customer->userID, QStringLiteral("u3"));
}

TEST(ContractRows, RowsStayWithoutCustomers)
{
    // Nothing in gives nothing out.
    EXPECT_TRUE(joinContracts({}, {}).empty());
    QList<PointDeVente> pdvs = readers::allPdv(json::parse(std::string_view(kPdvs)), true);
    // Without customers the join still gives all eight rows, each with no customer.
    EXPECT_EQ(joinContracts(std::move(pdvs), {}).size(), 8u) << "no customer loaded: rows all the same";
}

TEST(ContractRows, CellTextsByColumn)
{
    const ContractRows rows = fixtureRows();
    // Twelve columns. Cell texts and comparators are indexed in this same order.
    EXPECT_EQ(contractTitles(), (QStringList{"ID", "N° contrat", "Montant", "Date de création", "IMEI", "Appareil",
                                             "Capacité", "Point relais", "Nom", "Prénom", "E-mail", "IBAN"}));
    struct Case {
        const char* id;
        QStringList texts;
    } cases[] = {
        {"S-202403-0001",
         {"u1", "S-202403-0001", "150.00 €", "01/03/2024 à 20:00", "356938035643809", "Phone 12", "128", "Fixmundo Liège",
          "dupont", "Jean", "Jean.Dupont@Example.com", "BE71096123456769"}},
        {"SD-202403-0002",
         {"u2", "SD-202403-0002", "149.50 €", "05/01/2023 à 14:07", "490154203237518", "", "64", "DHL", "Martin", "Anne",
          "anne@example.com", ""}},
        // Names nobody: only the contract's own cells and the sales point.
        {"S-202312-0040", {"nobody", "S-202312-0040", "", "20/12/2023 à 10:00", "", "", "", "Fixmundo Liège", "", "", "", ""}},
        {"S-202401-0003", {"", "S-202401-0003", "", "03/01/2024 à 12:00", "", "", "", "Fixmundo Liège", "", "", "", ""}},
        // A customer without device_info, a contract without creation date.
        {"S-202402-0002", {"u5", "S-202402-0002", "", "", "351756051523999", "", "32", "Fixmundo Liège", "Bob", "", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contractCellTexts(*byId(rows, c.id)), c.texts) << c.id;
    // The last row's customer, u3, has no device_info, so index 6 (Capacité) is empty.
    EXPECT_EQ(contractCellTexts(*rows.back())[6], QString()) << "no device_info: no capacity";
}

// The cells of column `column` (from 1) after a stable sort with its comparator.
QStringList sortedCells(ContractRows rows, int column, bool ascending)
{
    // `column` counts from 1, so `column - 1` indexes both the comparators and the cell texts.
    const ContractComparator cmp = contractComparators(ascending)[std::size_t(column - 1)];
    // The comparator returns a negative, zero or positive int; `< 0` turns it into the strict
    // ordering stable_sort needs. Ties keep their join order.
    std::stable_sort(rows.begin(), rows.end(), [&](const ContractRow& a, const ContractRow& b) { return cmp(*a, *b) < 0; });
    QStringList out;
    for (const ContractRow& r : rows)
        out << contractCellTexts(*r)[column - 1];
    return out;
}

TEST(ContractRows, ComparatorsPutMissingValuesLowest)
{
    const ContractRows rows = fixtureRows();
    // There is one comparator per column, so no column is left without a sort.
    ASSERT_EQ(contractComparators(true).size(), std::size_t(ContractColumnCount));
    struct Case {
        int column;
        bool ascending;
        QStringList cells;
    } cases[] = {
        // Capacity is text: "128" before "32".
        {7, true, {"", "", "", "128", "128", "256", "32", "64"}},
        {7, false, {"64", "32", "256", "128", "128", "", "", ""}},
        // The amount is a number: 9.50 before 149.50 before 1000.00.
        {3, true, {"", "", "", "9.50 €", "149.50 €", "150.00 €", "150.00 €", "1000.00 €"}},
        {3, false, {"1000.00 €", "150.00 €", "150.00 €", "149.50 €", "9.50 €", "", "", ""}},
        // Dates by instant, not by their text.
        {4, true,
         {"", "", "", "05/01/2023 à 14:07", "20/12/2023 à 10:00", "03/01/2024 à 12:00", "29/02/2024 à 10:00",
          "01/03/2024 à 20:00"}},
        // Texts by code unit: capitals before small letters, "É" after every ASCII letter.
        {9, true, {"", "", "Bob", "Martin", "Zoé", "dupont", "dupont", "Élise"}},
        {9, false, {"Élise", "dupont", "dupont", "Zoé", "Martin", "Bob", "", ""}},
        {2, false, {"SD-202403-0002", "S-202403-0001", "S-202402-0012", "S-202402-0002", "S-202402-0001", "S-202401-0003",
                    "S-202312-0040", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedCells(rows, c.column, c.ascending), c.cells) << "column " << c.column << (c.ascending ? " up" : " down");

    // Descending is the exact negation, also between two missing values.
    const ContractRow& none1 = byId(rows, "S-202312-0040");
    const ContractRow& none2 = byId(rows, "S-202401-0003");
    // For each column the descending comparator must give exactly the opposite result of the
    // ascending one, against the first row.
    for (int col = 1; col <= ContractColumnCount; ++col) {
        const int up = contractComparators(true)[std::size_t(col - 1)](*none1, *rows.front());
        const int down = contractComparators(false)[std::size_t(col - 1)](*none1, *rows.front());
        EXPECT_EQ(down, -up) << "column " << col;
    }
    // Index 4 is the IMEI column. Both IMEIs are missing there, and two missing values compare
    // equal.
    EXPECT_EQ(contractComparators(true)[4](*none1, *none2), 0);
}

TEST(ContractRows, SearchIgnoresCaseAndMissingValuesAreEmpty)
{
    const ContractRows rows = fixtureRows();
    // A single object is reused for every typed text, so any state left over from an earlier
    // search would show up as a wrong result.
    ContractSearch search; // one object across texts, as the table uses it
    struct Case {
        QString typed;
        QStringList ids;
    } cases[] = {
        {"DUPONT", {"S-202403-0001", "S-202402-0012"}},
        {"jean.DUPONT@example", {"S-202403-0001", "S-202402-0012"}},
        {"anne", {"SD-202403-0002"}},  // first name and e-mail
        {"3569380", {"S-202403-0001", "S-202402-0012"}}, // part of an IMEI
        {"élise", {"S-202402-0001"}},
        {"ÉLISE", {"S-202402-0001"}},
        {"BE71", {}}, // the IBAN is not searched
        {"Phone", {}},
        // Never across two fields, whatever the typed text holds.
        {"dupontjean", {}},
        {"809jean", {}},
        {QStringLiteral("809") + QChar(kContractSearchSeparator) + QStringLiteral("jean"), {}},
        {QString(QChar(kContractSearchSeparator)), {}},
        {"", ids(rows)},
    };
    // Rows are kept in their join order, so each expected list follows that order.
    for (const Case& c : cases) {
        QStringList kept;
        for (const ContractRow& r : rows)
            if (search(*r, c.typed))
                kept << r->contractID.value_or(QStringLiteral("(none)"));
        EXPECT_EQ(kept, c.ids) << c.typed.toStdString();
    }
}

TEST(ContractRows, SubmitFindsTheExactImei)
{
    const ContractRows rows = fixtureRows();
    // `shown` is the number of rows currently shown in the table. The outcome depends on it as
    // well as on the typed text.
    struct Case {
        QString typed;
        std::size_t shown;
        ContractSubmitOutcome outcome;
        const char* row;
    } cases[] = {
        {"490154203237518", 1, ContractSubmitOutcome::Tick, "SD-202403-0002"},
        // Two rows of one customer shown.
        {"356938035643809", 2, ContractSubmitOutcome::SeveralShown, "S-202403-0001"},
        {"490154203237518", 0, ContractSubmitOutcome::SeveralShown, "SD-202403-0002"},
        // Part of an IMEI, and the IMEI of a customer no row joined (the second u1).
        {"49015420323751", 1, ContractSubmitOutcome::NoMatch, nullptr},
        {"000000000000000", 1, ContractSubmitOutcome::NoMatch, nullptr},
        {"", 8, ContractSubmitOutcome::NoMatch, nullptr},
    };
    for (const Case& c : cases) {
        // The row is found only by an exact IMEI match. With one row shown the outcome is Tick;
        // with any other count it is SeveralShown, but the row is still returned.
        const ContractSubmit s = contractSubmit(rows, c.typed, c.shown);
        EXPECT_EQ(s.outcome, c.outcome) << c.typed.toStdString();
        // A NoMatch outcome must come with no row.
        if (c.row) {
            ASSERT_TRUE(s.row);
            EXPECT_EQ(s.row->contractID, QString::fromUtf8(c.row));
        } else {
            EXPECT_FALSE(s.row);
        }
    }
}

TEST(ContractRows, TextForm)
{
    MyContract c;
    c.contractID = "S-202403-0001";
    c.number = "S-202403-0001";
    c.employee = "claire";
    c.new_contractID = "S-202404-0002";
    // The last argument counts microseconds: 45000 µs prints as ".045".
    c.creation_date = DateTime::local(2024, 3, 5, 9, 7, 3, 45000);
    PointDeVente p;
    p.name = "Namur";
    // The sales point is printed through its own toString, which is spliced into the expected
    // text.
    c.pdv = std::make_shared<const PointDeVente>(p);
    // Absent values print "null" and an empty transfer list prints "[]".
    const QString expected = QStringLiteral(
        "contractID : S-202403-0001\nnumber : S-202403-0001\nfileURL : null\nemployee : claire\ncustomerID : null\n"
        "virements : []\nreconciliationFileURL : null\noriginal_contractID: null\nnew_contractID: S-202404-0002\n"
        "creation_date : 2024-03-05 09:07:03.045\npdv : ") + p.toString() + QStringLiteral("\ncustomer : null\n");
    EXPECT_EQ(c.toString(), expected);

    Customer who;
    who.userID = "u9";
    c.customer = std::make_shared<const Customer>(who);
    // Once a customer is attached, its own text form replaces "null" on the last line.
    EXPECT_TRUE(c.toString().endsWith(QStringLiteral("\ncustomer : ") + who.toString() + QStringLiteral("\n")));
}

TEST(ContractRows, PdfFileNameStaysInsideTheFolder)
{
    // Path separators, reserved characters and control characters each become "_", leading dots
    // are dropped, and non-ASCII letters are kept. For example, "../../x" becomes ".._.._x" and
    // then "_.._x.pdf". A name that ends up empty, or an absent id, falls back to "contrat.pdf".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("S-202403-0001"), "S-202403-0001.pdf"},
        {QStringLiteral("../../x"), "_.._x.pdf"},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i/j"), "a_b_c_d_e_f_g_h_i_j.pdf"},
        {QStringLiteral("\tS-1\n\x7f"), "_S-1__.pdf"},
        {QStringLiteral("...hidden"), "hidden.pdf"},
        {QStringLiteral(".."), "contrat.pdf"},
        {QString(), "contrat.pdf"},
        {std::nullopt, "contrat.pdf"},
        {QStringLiteral("Liège é"), "Liège é.pdf"},
    };
    // An absent id is labelled "(absent)" so that its failure message can be told apart from the
    // empty-string case.
    for (const auto& [id, name] : cases)
        EXPECT_EQ(contractPdfFileName(id), name) << id.value_or("(absent)").toStdString();
}

} // namespace

#pragma once

// The rows of the contracts page: every current contract of every sales point joined with the
// customer it was made for, their cell texts, orders, search and the submit rule.

#include "models/pivra/customer.h"
#include "models/pivra/pdv/point_de_vente.h"
#include "models/pivra/worker/virement.h"
#include "util/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace znt {

// One row of the contracts page: the stored contract's fields, the sales point that holds it
// and the customer it names. Rows of one sales point share its record, rows of one customer
// share his record and his search text.
struct MyContract {
    std::optional<QString> contractID;
    std::optional<QString> number;
    std::optional<QString> fileURL;
    std::optional<QString> employee;
    std::optional<QString> customerID;
    QList<Virement> virements;
    std::optional<QString> reconciliationFileURL;
    std::optional<QString> original_contractID;
    std::optional<QString> new_contractID;
    std::optional<DateTime> creation_date;
    std::shared_ptr<const PointDeVente> pdv;
    std::shared_ptr<const Customer> customer; // null: no loaded customer has that id
    // What the search looks in: the customer's IMEI, e-mail, last and first names, lower-cased
    // once per customer and joined by kContractSearchSeparator; empty without a customer. It
    // points into the block of the load that the rows keep alive (see joinContracts).
    QStringView searchText;

    QString toString() const;
};

inline constexpr char16_t kContractSearchSeparator = u'\u0001';

using ContractRow = std::shared_ptr<MyContract>;
using ContractRows = std::vector<ContractRow>;

// One row per contract in the `contracts` of each sales point (sales points and contracts in
// the given order; expired contracts are not rows), each with the first customer of
// `customers` whose userID is its customerID. Then ordered by contract id, highest first
// (stable; rows without an id last). The rows, the sales points and the customers live in one
// block that the rows keep alive together.
ContractRows joinContracts(QList<PointDeVente> pdvs, QList<Customer> customers);

// ---- The table's columns -------------------------------------------------------------------
inline constexpr int ContractColumnCount = 12;
QStringList contractTitles();
// Each column's width as a fraction of the screen width.
QList<double> contractTitleSizes();
// The twelve cell texts of a row; a missing value gives an empty text.
QStringList contractCellTexts(const MyContract& row);

// Negative, zero or positive. Texts compare by UTF-16 code unit, "Montant" as a number, the
// creation date by instant; a missing value (no customer, or nothing in that column) is the
// lowest. The descending order is the negation of the ascending one.
using ContractComparator = std::function<int(const MyContract&, const MyContract&)>;
std::vector<ContractComparator> contractComparators(bool ascending);

// ---- Search and submit ---------------------------------------------------------------------
// The search filter: the typed text, lower-cased, inside the lower-cased IMEI, e-mail, last
// name or first name of the row's customer. Lower-cases the typed text once per new text, so
// one object serves a whole pass over the rows.
class ContractSearch {
public:
    bool operator()(const MyContract& row, const QString& typed);

private:
    QString typed_;
    QString lowered_;
    bool holdsSeparator_ = false; // such a text is looked for in each field on its own
};

enum class ContractSubmitOutcome {
    NoMatch,      // no customer's IMEI is the typed text
    Tick,         // the table shows one row: tick `row`
    SeveralShown, // the table shows some other number of rows
};
struct ContractSubmit {
    ContractSubmitOutcome outcome = ContractSubmitOutcome::NoMatch;
    ContractRow row; // the first row of `rows` whose customer's IMEI is the typed text
};
// Enter in the search field: `rows` are all the page's rows, `shown` how many the table shows.
ContractSubmit contractSubmit(const ContractRows& rows, const QString& typed, std::size_t shown);

// ---- Download --------------------------------------------------------------------------------
// The file name of a contract's PDF: its id as one name inside a folder. The characters a
// file name cannot hold on some system (/ \ : * ? " < > | and control characters) become
// "_", leading dots go, and an empty name is "contrat"; then ".pdf".
QString contractPdfFileName(const std::optional<QString>& contractID);

} // namespace znt

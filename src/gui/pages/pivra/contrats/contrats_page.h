#pragma once

#include "gui/menu/drawer_page.h"
#include "tradein/contract_rows.h"

#include <QCoroTask>

class QStackedWidget;

namespace znt::gui {

template <class Row>
class CustomTable;
template <class Row>
struct CustomTableConfig;

// The contracts of all sales points, reached from the menu (index 1; home of "Administrateur"):
// every current contract joined with its customer, in a table that searches by IMEI, e-mail or
// name, sorts by any column, ticks rows, exports the shown rows and downloads a contract's PDF
// into the Downloads folder. The title bar's "Import Odoo" reads the product attribute values
// of the Odoo server onto the console. The page only reads.
class ContratsPage : public DrawerPage {
    Q_OBJECT
public:
    ContratsPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    ~ContratsPage() override;

    QPushButton* importOdooButton() const { return importOdoo_; }
    bool isLoading() const { return isLoading_; }
    const ContractRows& contracts() const { return contracts_; }
    const ContractRows& selectedContracts() const { return selectedContracts_; }
    // The table, once the load has been applied.
    CustomTable<MyContract>* table() const { return table_; }

    // The load of the rows, run once after the first frame (unless rows were handed over).
    QCoro::Task<void> getData();
    // Shows the rows of a load: appended to the rows, the table in place of the spinner.
    void setContracts(ContractRows rows);
    // The PDF of one row into the Downloads folder, under the spinner.
    QCoro::Task<void> downloadContract(MyContract contract);
    // One independent import per call: login, then the nine attribute values on the console.
    QCoro::Task<void> getOdooImport();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The table's parameters, made anew at each rebuild of the page.
    CustomTableConfig<MyContract> tableConfig();
    void rebuild();
    double screenWidth() const;
    QWidget* downloadButton(const MyContract& row);

    QPushButton* importOdoo_;
    QStackedWidget* stack_;
    CustomTable<MyContract>* table_ = nullptr;
    ContractRows contracts_;
    ContractRows selectedContracts_;
    double configWidth_ = 0; // the window width the columns were sized for
    bool isLoading_ = true;
};

} // namespace znt::gui

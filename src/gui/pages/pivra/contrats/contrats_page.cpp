#include "gui/pages/pivra/contrats/contrats_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "cloud/cloud.h"
#include "cloud/file_download.h"
#include "cloud/storage_download.h"
#include "cloud/odoo.h"
#include "error.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/spinner.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/toast.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace bj = boost::json;

namespace {

const QString kNoMatch = QStringLiteral("Aucune correspondance n'a été trouvée");
const QString kSeveralMatches = QStringLiteral("Plusieurs correspondances ont été trouvées");
const QString kDownloadFailed = QStringLiteral("Le contrat n'a pas pu être téléchargé.");

// The columns whose texts never break inside: the customer's id, the contract's number, the
// amount, the IMEI, the capacity and the IBAN on one line; the date broken only at its spaces.
const QList<int> kCodeColumns{1, 2, 3, 5, 7, 12};
const QList<int> kDateColumns{4};

QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

// The nine attribute values the import reads, their ids sent as texts.
bj::array importDomain()
{
    bj::array ids;
    for (const char* id : {"16", "194", "254", "270", "271", "272", "277", "279", "281"})
        ids.emplace_back(id);
    return bj::array{bj::array{"id", "in", std::move(ids)}};
}

// The submit rule on the table's shown rows and selection.
QCoro::Task<bool> submitted(QPointer<ContratsPage> page, QString typed, TableRows<MyContract> shown,
                            TableSelectionOf<MyContract> selection, std::function<void(const ContractRow&)> tick)
{
    if (!page)
        co_return false;
    const ContractSubmit s = contractSubmit(page->contracts(), typed, shown.size());
    switch (s.outcome) {
    case ContractSubmitOutcome::NoMatch:
        showToast(page, kNoMatch);
        co_return false;
    case ContractSubmitOutcome::SeveralShown:
        showToast(page, kSeveralMatches);
        co_return false;
    case ContractSubmitOutcome::Tick:
        selection.set(s.row, true);
        tick(s.row);
        co_return true;
    }
    co_return false;
}

} // namespace

ContratsPage::ContratsPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Contrats"), std::move(user), std::move(auth), pages::Contrats, parent)
{
    importOdoo_ = addTitleIconButton(QStringLiteral("Import Odoo"), QStringLiteral("importOdooButton"),
                                     icon(IconName::AddCircle, Qt::white, 28), 28);
    // Always enabled, also while the list loads; each press is an import of its own.
    connect(importOdoo_, &QPushButton::clicked, this, [this] { getOdooImport(); });

    stack_ = whiteLoadingStack(QStringLiteral("contractsLoading"));
    loadWhenFirstShown([this] {
        if (isLoading_)
            getData();
    });
}

ContratsPage::~ContratsPage() = default;

QCoro::Task<void> ContratsPage::getData()
{
    QPointer<ContratsPage> self(this);
    std::shared_ptr<Auth> auth = this->auth();
    try {
        QList<PointDeVente> pdvs = co_await auth->getAllPDV(true);
        QList<Customer> customers = co_await auth->getAllCustomersWithContract();
        ContractRows rows = joinContracts(std::move(pdvs), std::move(customers));
        if (self)
            self->setContracts(std::move(rows));
    } catch (const std::exception& e) {
        // No message of its own: the spinner stays, the title bar and the drawer stay usable.
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
}

void ContratsPage::setContracts(ContractRows rows)
{
    contracts_.insert(contracts_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    isLoading_ = false;
    if (!table_) {
        table_ = new CustomTable<MyContract>(tableConfig());
        stack_->addWidget(table_);
    } else {
        rebuild();
    }
    stack_->setCurrentWidget(table_);
}

double ContratsPage::screenWidth() const
{
    // The width of the window the application fills (the root page's last width before it has one).
    if (isVisible() && window())
        return window()->width();
    return globals().screenWidth.value_or(1600);
}

void ContratsPage::resizeEvent(QResizeEvent* event)
{
    DrawerPage::resizeEvent(event);
    if (!table_ || std::abs(screenWidth() - configWidth_) < 1)
        return;
    // The columns follow the window; a resize is no rebuild of the page, so the sort stays.
    CustomTableConfig<MyContract> config = tableConfig();
    config.sortAscending = table_->config().sortAscending;
    config.sortColumn = table_->config().sortColumn;
    table_->setConfig(std::move(config));
}

void ContratsPage::rebuild()
{
    // The page's own values again, sort direction and column included.
    if (table_)
        table_->setConfig(tableConfig());
}

CustomTableConfig<MyContract> ContratsPage::tableConfig()
{
    QPointer<ContratsPage> self(this);
    CustomTableConfig<MyContract> c;
    c.sortFunctions = contractComparators;
    c.items = contracts_;
    c.cellTexts = contractCellTexts;
    c.scrollLabel = [](const MyContract& r) { return r.contractID.value_or(QString()); };
    c.sortAscending = true;
    c.sortColumn = 1;
    c.titles = contractTitles();
    configWidth_ = screenWidth();
    QList<double> sizes = contractTitleSizes();
    for (double& s : sizes)
        s *= configWidth_;
    c.titleSizes = std::move(sizes);
    c.codeColumns = kCodeColumns;
    c.numberColumns = kDateColumns;
    c.searchBarHintText = QStringLiteral("Rechercher un IMEI, un email, un nom ou un prénom");
    c.searchBarFilter = [search = std::make_shared<ContractSearch>()](const MyContract& row, const QString& text) {
        return (*search)(row, text);
    };
    c.onSearchSubmitted = [self](QString text, TableRows<MyContract> shown, TableSelectionOf<MyContract> selection) {
        std::function<void(const ContractRow&)> tick = [self](const ContractRow& row) {
            if (!self)
                return;
            auto& chosen = self->selectedContracts_;
            if (std::find(chosen.begin(), chosen.end(), row) == chosen.end())
                chosen.push_back(row);
            self->rebuild();
        };
        return submitted(self, std::move(text), std::move(shown), std::move(selection), std::move(tick));
    };
    c.leadingColumn = [self](int, const ContractRow& row) -> QWidget* { return self ? self->downloadButton(*row) : nullptr; };
    c.exportable = true;
    c.onSelected = [self](const std::vector<ContractRow>& rows) {
        if (!self)
            return;
        self->selectedContracts_ = rows;
        self->rebuild();
    };
    return c;
}

QWidget* ContratsPage::downloadButton(const MyContract& row)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("downloadContractButton"));
    button->setIcon(icon(IconName::FileOpen, QColor::fromRgba(colors::firstColor), 20));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Télécharger le contrat"));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; padding: 4px; }"
                                         " QToolButton:hover { background: %2; }")
                              .arg(css(colors::greyLightColor), css(colors::grey300)));
    // The button goes when the pointer leaves its row: the download keeps its own copy.
    QPointer<ContratsPage> self(this);
    connect(button, &QToolButton::clicked, this, [self, copy = row] {
        if (self)
            self->downloadContract(copy);
    });
    return button;
}

QCoro::Task<void> ContratsPage::downloadContract(MyContract contract)
{
    QPointer<ContratsPage> self(this);
    const OverlayHandle spinner = Loading(this);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    bool complete = false;
    try {
        const QString address = contract.fileURL.value_or(QString()).trimmed();
        const QUrl url = parseAddress(address);
        if (address.isEmpty())
            printLine(QStringLiteral("Le contrat %1 n'a pas de fichier.").arg(contract.contractID.value_or(QString())));
        else if (folder.isEmpty())
            printLine(QStringLiteral("Aucun dossier de téléchargements n'est disponible."));
        else if (!isAllowedDownloadUrl(url))
            printLine(QStringLiteral("Téléchargement refusé : %1 n'est pas une adresse https.")
                          .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        else {
            const QString file = QDir(folder).filePath(contractPdfFileName(contract.contractID));
            complete = co_await firestorageSaveContract(address, file);
        }
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
    if (spinner)
        spinner->close();
    if (!self)
        co_return;
    if (complete)
        showToast(self, QStringLiteral("Fichier téléchargé dans ") + QDir::toNativeSeparators(folder) + QStringLiteral(" !"));
    else
        showDialogError(self, kDownloadFailed);
}

QCoro::Task<void> ContratsPage::getOdooImport()
{
    QPointer<ContratsPage> self(this);
    try {
        const Settings& settings = Cloud::instance().settings();
        const QString database = settings.odooDatabase;
        const QString address = settings.odooUrl;
        Odoo session(database, address);
        OdooLogin login = co_await session.auth();
        if (const OdooError* refused = std::get_if<OdooError>(&login)) {
            const QString message = QStringLiteral("Erreur lors de la connexion avec Odoo :\n\n") + refused->message();
            if (self)
                showDialogError(self, message, QStringLiteral("Problème..."));
            else
                printLine(message);
            co_return;
        }
        OdooClient& client = std::get<OdooClient>(login);
        bj::array domain = importDomain();
        bj::array fields{"display_name", "attribute_id"};
        Odoo reader(database, address);
        const bj::array records = co_await reader.searchRead(client, std::move(domain), std::move(fields));
        printLine(QString::number(records.size()));
        for (const bj::value& record : records)
            printWrapped(QString::fromUtf8(json::toJsonBytes(record)));
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
}

} // namespace znt::gui

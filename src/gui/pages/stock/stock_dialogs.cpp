#include "gui/pages/stock/stock_dialogs.h"

#include "gui/pages/stock/stock_tables.h"

#include "gui/tools/dialogs.h"
#include "gui/tools/section_title.h"
#include "gui/tools/toast.h"
#include "stock/stock_columns.h"
#include "util/global_values.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// The size of the table box: 80 % of the screen's width by 60 % of its height.
QSize tableBoxSize(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    const double w = globals().screenWidth.value_or(window ? window->width() : 1280);
    const double h = globals().screenHeight.value_or(window ? window->height() : 800);
    return {int(0.8 * w), int(0.6 * h)};
}

// The frame of the three dialogs: corner radius 10, the content, "OK"; Enter closes too.
OverlayHandle showTableDialog(const QWidget* context, QWidget* content, bool opensByItself = false)
{
    auto handle = std::make_shared<OverlayHandle>();
    auto close = [handle] {
        if (*handle)
            (*handle)->close();
    };
    DialogSpec spec;
    spec.content = content;
    spec.cornerRadius = 10;
    spec.maximumWidth = QWIDGETSIZE_MAX;
    spec.buttons = {DialogButton{QStringLiteral("OK"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor), close}};
    spec.onEnter = close;
    spec.opensByItself = opensByItself;
    *handle = showDialog(context, spec);
    return *handle;
}

QWidget* column(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* w : widgets)
        if (w)
            layout->addWidget(w);
    return box;
}

// The table's box: of that size where the window has room for it, else narrower (the screen
// size is kept from the sign-in, and the window may have been made smaller since), so the table
// scrolls sideways instead of being cut at the dialog's edge.
class TableBox : public QWidget {
public:
    TableBox(QWidget* table, QSize size) : size_(size)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(table);
        setMaximumWidth(size.width());
        setFixedHeight(size.height());
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

QWidget* sized(QWidget* table, const QWidget* context) { return new TableBox(table, tableBoxSize(context)); }

} // namespace

void copyCellText(const QWidget* context, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    showToast(context, QStringLiteral("Copié dans le presse papier :\n") + text);
}

CustomTable<InOutDevice>* makeDeviceTable(std::vector<InOutDevicePtr> devices)
{
    CustomTableConfig<InOutDevice> c;
    c.sortFunctions = stock::deviceComparators;
    c.items = std::move(devices);
    c.cellTexts = stock::deviceCells;
    c.scrollLabel = [](const InOutDevice& d) { return d.imei.value_or(QString()); };
    c.sortAscending = false;
    c.sortColumn = 1;
    c.titles = stock::deviceTitles();
    c.codeColumns = {1}; // the IMEI on one line
    auto* table = new CustomTable<InOutDevice>(std::move(c));
    table->setObjectName(QStringLiteral("deviceTable"));
    return table;
}

CustomTable<DeviceOperation>* makeDeviceOperationTable(std::vector<DeviceOperationPtr> rows)
{
    auto* table = new CustomTable<DeviceOperation>(deviceRowTableConfig(std::move(rows)));
    table->setObjectName(QStringLiteral("deviceOperationTable"));
    return table;
}

OverlayHandle showDialogInOutDevices(const QWidget* context, const InOutOperation& operation)
{
    std::vector<InOutDevicePtr> devices = operation.devices ? *operation.devices : InOutDeviceList();
    return showTableDialog(context, column({sized(makeDeviceTable(std::move(devices)), context)}));
}

OverlayHandle showDialogDevicesOperationCounters(const QWidget* context, std::vector<DeviceOperationPtr> rows,
                                                 bool withTitle)
{
    QLabel* title = withTitle ? sectionTitle(QStringLiteral("Équilibres manquants")) : nullptr;
    return showTableDialog(context, column({title, sized(makeDeviceOperationTable(std::move(rows)), context)}));
}

OverlayHandle showDialogErrorDeviceAlreadyOperationType(const QWidget* context, DeviceOperationPtr row)
{
    auto* message = new QLabel(QStringLiteral("Cet IMEI possède déjà une opération du même type. Il ne peut pas "
                                              "rentrer au sortir du stock deux fois de suite."));
    message->setObjectName(QStringLiteral("sameTypeMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 18px;")
                               .arg(QColor::fromRgba(colors::redColor).name()));
    std::vector<DeviceOperationPtr> rows{std::move(row)};
    // It follows a scan: what the scanner types next goes on to the page's IMEI field.
    return showTableDialog(context, column({message, sized(makeDeviceOperationTable(std::move(rows)), context)}), true);
}

} // namespace znt::gui

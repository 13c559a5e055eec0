#include "stock/stock_columns.h"

#include "util/date_text.h"
#include "util/sort_key.h"

namespace znt::stock {

namespace {

std::size_t countOf(const std::shared_ptr<InOutDeviceList>& devices) { return devices ? devices->size() : 0; }

// Every column orders by a key the table computes once per row and sort; called on two rows,
// each comparator is an ordinary one.
template <class Row>
Comparator<Row> byText(std::optional<QString> Row::*field, bool ascending)
{
    return compareByKey<Row>([field](const Row& r) { return SortKey((r.*field).value_or(QString())); }, ascending);
}

template <class Row>
Comparator<Row> byDate(bool ascending)
{
    return compareByKey<Row>([](const Row& r) { return dateSortKey(r.creationDate); }, ascending);
}

template <class Row, class Count>
Comparator<Row> byCount(Count count, bool ascending)
{
    return compareByKey<Row>([count](const Row& r) { return SortKey(qint64(count(r))); }, ascending);
}

QString textOf(const std::optional<QString>& v) { return v.value_or(QString()); }

} // namespace

QString creationDateText(const std::optional<DateTime>& date)
{
    if (!date)
        return {};
    const DateTime local = date->toLocal();
    return ShowDate(local) + QStringLiteral(" à ") + ShowHour(local, QStringLiteral(":"), false, false);
}

QString shortDateText(const std::optional<DateTime>& date)
{
    if (!date)
        return {};
    ShowDateOptions options;
    options.yearShort = true;
    return ShowDate(date->toLocal(), options);
}

QString deviceCountText(const InOutOperation& operation)
{
    return QString::number(countOf(operation.devices)) + QStringLiteral(" appareils");
}

const QStringList& operationTitles()
{
    static const QStringList titles{QStringLiteral("Type d'opération"), QStringLiteral("Utilisateur"),
                                    QStringLiteral("Tâche/But"), QStringLiteral("Date de création"),
                                    QStringLiteral("Appareils")};
    return titles;
}

QStringList operationCells(const InOutOperation& o)
{
    return {textOf(o.type), textOf(o.user), textOf(o.task), creationDateText(o.creationDate), deviceCountText(o)};
}

std::vector<Comparator<InOutOperation>> operationComparators(bool ascending)
{
    const bool up = ascending;
    return {byText(&InOutOperation::type, up), byText(&InOutOperation::user, up), byText(&InOutOperation::task, up),
            byDate<InOutOperation>(up),
            byCount<InOutOperation>([](const InOutOperation& o) { return countOf(o.devices); }, up)};
}

const QStringList& deviceOperationTitles()
{
    static const QStringList titles{QStringLiteral("Type d'opération"), QStringLiteral("Utilisateur"),
                                    QStringLiteral("Tâche/But"), QStringLiteral("Date de création"),
                                    QStringLiteral("IMEI"), QStringLiteral("Marque"), QStringLiteral("Modèle")};
    return titles;
}

QStringList deviceOperationCells(const DeviceOperation& r)
{
    return {textOf(r.type), textOf(r.user), textOf(r.task), creationDateText(r.creationDate),
            textOf(r.imei), textOf(r.brand), textOf(r.model)};
}

std::vector<Comparator<DeviceOperation>> deviceOperationComparators(bool ascending)
{
    const bool up = ascending;
    return {byText(&DeviceOperation::type, up),  byText(&DeviceOperation::user, up),
            byText(&DeviceOperation::task, up),  byDate<DeviceOperation>(up),
            byText(&DeviceOperation::imei, up),  byText(&DeviceOperation::brand, up),
            byText(&DeviceOperation::model, up)};
}

const QStringList& deviceTitles()
{
    static const QStringList titles{QStringLiteral("IMEI"), QStringLiteral("Marque"), QStringLiteral("Modèle")};
    return titles;
}

QStringList deviceCells(const InOutDevice& d) { return {textOf(d.imei), textOf(d.brand), textOf(d.model)}; }

std::vector<Comparator<InOutDevice>> deviceComparators(bool ascending)
{
    return {byText(&InOutDevice::imei, ascending), byText(&InOutDevice::brand, ascending),
            byText(&InOutDevice::model, ascending)};
}

const QStringList& personBalanceTitles()
{
    static const QStringList titles{QStringLiteral("Utilisateur"), QStringLiteral("# Appareils")};
    return titles;
}

QStringList personBalanceCells(const PersonBalance& b) { return {textOf(b.user), QString::number(b.rows.size())}; }

std::vector<Comparator<PersonBalance>> personBalanceComparators(bool ascending)
{
    return {byText(&PersonBalance::user, ascending),
            byCount<PersonBalance>([](const PersonBalance& b) { return b.rows.size(); }, ascending)};
}

} // namespace znt::stock

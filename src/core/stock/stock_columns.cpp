#include "stock/stock_columns.h"

#include "util/date_text.h"

namespace znt::stock {

namespace {

template <class T>
int sign(T v)
{
    return (v > T(0)) - (v < T(0));
}

int compareCount(std::size_t a, std::size_t b) { return (a > b) - (a < b); }

std::size_t countOf(const std::shared_ptr<InOutDeviceList>& devices) { return devices ? devices->size() : 0; }

// Wraps field comparisons with the direction.
template <class Row>
std::vector<Comparator<Row>> directed(std::vector<Comparator<Row>> fields, bool ascending)
{
    if (ascending)
        return fields;
    for (Comparator<Row>& c : fields)
        c = [f = std::move(c)](const Row& a, const Row& b) { return -f(a, b); };
    return fields;
}

template <class Row>
Comparator<Row> byText(std::optional<QString> Row::*field)
{
    return [field](const Row& a, const Row& b) { return compareText(a.*field, b.*field); };
}

template <class Row>
Comparator<Row> byDate()
{
    return [](const Row& a, const Row& b) { return compareDate(a.creationDate, b.creationDate); };
}

QString textOf(const std::optional<QString>& v) { return v.value_or(QString()); }

} // namespace

int compareText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    static const QString empty;
    return sign(QString::compare(a ? *a : empty, b ? *b : empty, Qt::CaseSensitive));
}

int compareDate(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    const auto c = *a <=> *b;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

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
    return directed<InOutOperation>({byText(&InOutOperation::type), byText(&InOutOperation::user),
                                     byText(&InOutOperation::task), byDate<InOutOperation>(),
                                     [](const InOutOperation& a, const InOutOperation& b) {
                                         return compareCount(countOf(a.devices), countOf(b.devices));
                                     }},
                                    ascending);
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
    return directed<DeviceOperation>({byText(&DeviceOperation::type), byText(&DeviceOperation::user),
                                      byText(&DeviceOperation::task), byDate<DeviceOperation>(),
                                      byText(&DeviceOperation::imei), byText(&DeviceOperation::brand),
                                      byText(&DeviceOperation::model)},
                                     ascending);
}

const QStringList& deviceTitles()
{
    static const QStringList titles{QStringLiteral("IMEI"), QStringLiteral("Marque"), QStringLiteral("Modèle")};
    return titles;
}

QStringList deviceCells(const InOutDevice& d) { return {textOf(d.imei), textOf(d.brand), textOf(d.model)}; }

std::vector<Comparator<InOutDevice>> deviceComparators(bool ascending)
{
    return directed<InOutDevice>(
        {byText(&InOutDevice::imei), byText(&InOutDevice::brand), byText(&InOutDevice::model)}, ascending);
}

const QStringList& personBalanceTitles()
{
    static const QStringList titles{QStringLiteral("Utilisateur"), QStringLiteral("# Appareils")};
    return titles;
}

QStringList personBalanceCells(const PersonBalance& b) { return {textOf(b.user), QString::number(b.rows.size())}; }

std::vector<Comparator<PersonBalance>> personBalanceComparators(bool ascending)
{
    return directed<PersonBalance>({byText(&PersonBalance::user),
                                    [](const PersonBalance& a, const PersonBalance& b) {
                                        return compareCount(a.rows.size(), b.rows.size());
                                    }},
                                   ascending);
}

} // namespace znt::stock

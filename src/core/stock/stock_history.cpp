#include "stock/stock_history.h"

#include <QHash>
#include <algorithm>

namespace znt::stock {

namespace {

// Newest first; a missing date after every present one.
bool newerThan(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (!a)
        return false;
    if (!b)
        return true;
    return *a > *b;
}

// One number per distinct optional text, the absent text being one of its own.
class KeyIds {
public:
    explicit KeyIds(std::size_t expected) { ids_.reserve(qsizetype(expected)); }
    int idOf(const std::optional<QString>& key)
    {
        if (!key) {
            if (absent_ < 0)
                absent_ = next_++;
            return absent_;
        }
        auto it = ids_.constFind(QStringView(*key));
        if (it != ids_.constEnd())
            return *it;
        ids_.insert(QStringView(*key), next_);
        return next_++;
    }
    int count() const { return next_; }

private:
    QHash<QStringView, int> ids_; // views into the rows' texts, which outlive this object
    int absent_ = -1;
    int next_ = 0;
};

} // namespace

void applyLoad(StockHistory& h, std::vector<InOutOperationPtr> loaded)
{
    h.inOutOperations.insert(h.inOutOperations.end(), std::make_move_iterator(loaded.begin()),
                             std::make_move_iterator(loaded.end()));
    std::stable_sort(h.inOutOperations.begin(), h.inOutOperations.end(),
                     [](const InOutOperationPtr& a, const InOutOperationPtr& b) {
                         return newerThan(a->creationDate, b->creationDate);
                     });
    for (const InOutOperationPtr& op : h.inOutOperations)
        for (const InOutDevicePtr& d : *op->devices)
            h.deviceOperations.push_back(std::make_shared<DeviceOperation>(DeviceOperation::of(*op, *d)));
    std::stable_sort(h.deviceOperations.begin(), h.deviceOperations.end(),
                     [](const DeviceOperationPtr& a, const DeviceOperationPtr& b) {
                         return newerThan(a->creationDate, b->creationDate);
                     });
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
    h.isLoading = false;
}

std::vector<DeviceOperationPtr> unmatchedRows(const std::vector<DeviceOperationPtr>& rows)
{
    const std::size_t n = rows.size();
    if (n == 0)
        return {};
    enum : char { Other, In, Out };
    std::vector<char> kind(n, Other);
    std::vector<int> key(n, -1);
    std::vector<int> nextOut(n, -1); // the next younger OUT row of the same IMEI
    std::vector<char> paired(n, 0);
    KeyIds ids(n);
    std::vector<int> head, tail; // per IMEI: oldest and youngest OUT row still waiting

    // Oldest first (the reverse of the list): queue the OUT rows of each IMEI.
    for (std::size_t k = n; k-- > 0;) {
        const DeviceOperation& r = *rows[k];
        if (!r.type)
            continue;
        if (*r.type == QLatin1String("IN"))
            kind[k] = In;
        else if (*r.type == QLatin1String("OUT"))
            kind[k] = Out;
        else
            continue;
        key[k] = ids.idOf(r.imei);
        if (kind[k] != Out)
            continue;
        if (std::size_t(ids.count()) > head.size()) {
            head.resize(std::size_t(ids.count()), -1);
            tail.resize(std::size_t(ids.count()), -1);
        }
        const int id = key[k];
        if (tail[std::size_t(id)] < 0)
            head[std::size_t(id)] = int(k);
        else
            nextOut[std::size_t(tail[std::size_t(id)])] = int(k);
        tail[std::size_t(id)] = int(k);
    }
    // Each IN row, oldest first, takes the oldest OUT row waiting for its IMEI.
    for (std::size_t k = n; k-- > 0;) {
        if (kind[k] != In)
            continue;
        const auto id = std::size_t(key[k]);
        if (id >= head.size() || head[id] < 0)
            continue;
        const int out = head[id];
        head[id] = nextOut[std::size_t(out)];
        paired[k] = 1;
        paired[std::size_t(out)] = 1;
    }
    std::vector<DeviceOperationPtr> left;
    left.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        if (!paired[k])
            left.push_back(rows[k]);
    return left;
}

std::vector<PersonBalance> missingBalancesPerPerson(const std::vector<DeviceOperationPtr>& unmatched)
{
    std::vector<PersonBalance> groups;
    KeyIds ids(unmatched.size());
    for (const DeviceOperationPtr& r : unmatched) {
        const auto id = std::size_t(ids.idOf(r->user));
        if (id == groups.size())
            groups.push_back({r->user, {}});
        groups[id].rows.push_back(r);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PersonBalance& a, const PersonBalance& b) { return a.rows.size() > b.rows.size(); });
    return groups;
}

std::vector<DeviceOperationPtr> rowsOfPerson(const std::vector<DeviceOperationPtr>& unmatched,
                                             const std::optional<QString>& user)
{
    std::vector<DeviceOperationPtr> out;
    for (const DeviceOperationPtr& r : unmatched)
        if (r->user == user)
            out.push_back(r);
    return out;
}

} // namespace znt::stock

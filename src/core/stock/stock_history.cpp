#include "stock/stock_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// A slot of the table of KeyIds below.
struct KeySlot {
    std::uint64_t hash = 0;
    int id = -1;
    int size = 0;
    bool inlined = false;
    char text[15] = {};
};

// Working memory of the computations below, kept from one call to the next on the thread (the
// interface's): the balance runs after every change of the rows, and fresh buffers of a large
// history would cost a page fault per page at each call.
struct Scratch {
    std::vector<KeySlot> keySlots, spareSlots;
    std::vector<QStringView> views;
    std::vector<int> head, tail, groupOf;
};
Scratch& scratch()
{
    static thread_local Scratch s;
    return s;
}

// One number per distinct optional text, the absent text being one of its own. An open-addressing
// table whose slots keep each text's hash and, for a short Latin-1 text (an IMEI, a serial, a
// name), the text itself: a lookup then costs one hash and one slot read, not a read of a text
// far away in another row. Longer texts are compared through views into the rows' texts, which
// outlive this object.
class KeyIds {
public:
    KeyIds() : s_(scratch()), slots_(s_.keySlots), views_(s_.views)
    {
        slots_.clear();
        views_.clear();
    }
    int idOf(const std::optional<QString>& key)
    {
        if (!key) {
            if (absent_ < 0) {
                absent_ = next_++;
                views_.emplace_back(); // never compared: no slot holds this id
            }
            return absent_;
        }
        const QStringView text(*key);
        KeySlot probe;
        probe.hash = hashOf(text);
        probe.size = int(text.size());
        probe.inlined = text.size() <= qsizetype(sizeof probe.text);
        for (qsizetype c = 0; probe.inlined && c < text.size(); ++c) {
            const char16_t u = text[c].unicode();
            probe.inlined = u < 256;
            probe.text[c] = char(u);
        }
        if (std::size_t(next_ + 1) * 2 > slots_.size())
            grow();
        for (std::size_t i = std::size_t(probe.hash) & mask_;; i = (i + 1) & mask_) {
            KeySlot& s = slots_[i];
            if (s.id < 0) {
                probe.id = next_++;
                s = probe;
                views_.push_back(text);
                return probe.id;
            }
            if (s.hash != probe.hash || s.size != probe.size || s.inlined != probe.inlined)
                continue;
            if (s.inlined ? std::memcmp(s.text, probe.text, std::size_t(s.size)) == 0 : views_[std::size_t(s.id)] == text)
                return s.id;
        }
    }
    int count() const { return next_; }

private:
    static std::uint64_t hashOf(QStringView text)
    {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a over the UTF-16 units
        for (QChar c : text) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        // The multiplications carry bits only upwards: mix the high bits into the low ones that
        // pick the slot, or codes differing in their last digits pile up in one run of slots.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }
    void grow()
    {
        std::vector<KeySlot>& bigger = s_.spareSlots;
        bigger.assign(std::max<std::size_t>(64, slots_.size() * 2), KeySlot{});
        mask_ = bigger.size() - 1;
        for (const KeySlot& s : slots_) {
            if (s.id < 0)
                continue;
            std::size_t i = std::size_t(s.hash) & mask_;
            while (bigger[i].id >= 0)
                i = (i + 1) & mask_;
            bigger[i] = s;
        }
        slots_.swap(bigger);
    }

    Scratch& s_;
    std::vector<KeySlot>& slots_;
    std::vector<QStringView>& views_; // per id (the absent text's id holds none)
    std::size_t mask_ = 0;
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
    struct RowState {
        int key = -1;
        int nextOut = -1; // the next younger OUT row of the same IMEI
        char kind = Other;
        bool paired = false;
    };
    static thread_local std::vector<RowState> state;
    state.assign(n, RowState{});
    KeyIds ids;
    std::vector<int>& head = scratch().head; // per IMEI: oldest and youngest OUT row still waiting
    std::vector<int>& tail = scratch().tail;
    head.clear();
    tail.clear();

    // Oldest first (the reverse of the list): queue the OUT rows of each IMEI.
    for (std::size_t k = n; k-- > 0;) {
        const DeviceOperation& r = *rows[k];
        RowState& st = state[k];
        if (!r.type)
            continue;
        if (*r.type == QLatin1String("IN"))
            st.kind = In;
        else if (*r.type == QLatin1String("OUT"))
            st.kind = Out;
        else
            continue;
        st.key = ids.idOf(r.imei);
        if (st.kind != Out)
            continue;
        if (std::size_t(ids.count()) > head.size()) {
            head.resize(std::max(std::size_t(ids.count()), head.size() * 2), -1);
            tail.resize(head.size(), -1);
        }
        const auto id = std::size_t(st.key);
        if (tail[id] < 0)
            head[id] = int(k);
        else
            state[std::size_t(tail[id])].nextOut = int(k);
        tail[id] = int(k);
    }
    // Each IN row, oldest first, takes the oldest OUT row waiting for its IMEI.
    std::size_t pairedCount = 0;
    for (std::size_t k = n; k-- > 0;) {
        RowState& st = state[k];
        if (st.kind != In)
            continue;
        const auto id = std::size_t(st.key);
        if (id >= head.size() || head[id] < 0)
            continue;
        const int out = head[id];
        head[id] = state[std::size_t(out)].nextOut;
        st.paired = true;
        state[std::size_t(out)].paired = true;
        pairedCount += 2;
    }
    std::vector<DeviceOperationPtr> left;
    left.reserve(n - pairedCount);
    for (std::size_t k = 0; k < n; ++k)
        if (!state[k].paired)
            left.push_back(rows[k]);
    return left;
}

std::vector<PersonBalance> missingBalancesPerPerson(const std::vector<DeviceOperationPtr>& unmatched)
{
    // Each row's group first, then every group's rows at once, each list made at its size.
    std::vector<PersonBalance> groups;
    std::vector<int>& groupOf = scratch().groupOf;
    groupOf.assign(unmatched.size(), -1);
    std::vector<std::size_t> sizes;
    KeyIds ids;
    for (std::size_t k = 0; k < unmatched.size(); ++k) {
        const auto id = std::size_t(ids.idOf(unmatched[k]->user));
        if (id == groups.size()) {
            groups.push_back({unmatched[k]->user, {}});
            sizes.push_back(0);
        }
        groupOf[k] = int(id);
        ++sizes[id];
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        groups[g].rows.reserve(sizes[g]);
    for (std::size_t k = 0; k < unmatched.size(); ++k)
        groups[std::size_t(groupOf[k])].rows.push_back(unmatched[k]);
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

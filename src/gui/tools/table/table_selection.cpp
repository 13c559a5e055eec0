#include "gui/tools/table/table_selection.h"

namespace znt::gui {

std::optional<bool> TableSelection::flag(const void* row) const
{
    auto it = index_.find(row);
    if (it == index_.end())
        return std::nullopt;
    return entries_[it->second].second;
}

void TableSelection::set(const AnyRow& row, bool selected)
{
    auto it = index_.find(row.get());
    if (it == index_.end()) {
        index_.emplace(row.get(), entries_.size());
        entries_.emplace_back(row, selected);
        selectedCount_ += selected ? 1 : 0;
        return;
    }
    bool& f = entries_[it->second].second;
    selectedCount_ += int(selected) - int(f);
    f = selected;
}

void TableSelection::toggle(const AnyRow& row)
{
    const std::optional<bool> current = flag(row.get());
    set(row, current ? !*current : true);
}

void TableSelection::clearAll()
{
    for (auto& entry : entries_)
        entry.second = false;
    selectedCount_ = 0;
}

RowList TableSelection::selectedRows() const
{
    RowList out;
    out.reserve(std::size_t(selectedCount_));
    for (const auto& [row, selected] : entries_)
        if (selected)
            out.push_back(row);
    return out;
}

} // namespace znt::gui

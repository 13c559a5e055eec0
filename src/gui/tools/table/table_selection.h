#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace znt::gui {

// A row of a table, held by identity: two rows are the same row when they are the same object.
using AnyRow = std::shared_ptr<void>;
using RowList = std::vector<AnyRow>;

// The ticks of a table: a flag per row, kept in the order in which rows were first entered.
// A row is selected when its flag is true; a row without a flag counts as unticked.
class TableSelection {
public:
    std::optional<bool> flag(const void* row) const;
    bool isSelected(const void* row) const { return flag(row).value_or(false); }

    // Sets the row's flag; a row entered for the first time goes to the end.
    void set(const AnyRow& row, bool selected);
    // A row without a flag becomes ticked, a flagged row takes the negation of its flag.
    void toggle(const AnyRow& row);
    // Every flag becomes false (rows keep their place).
    void clearAll();

    // The rows whose flag is true, in entry order.
    RowList selectedRows() const;
    int selectedCount() const { return selectedCount_; }

private:
    std::vector<std::pair<AnyRow, bool>> entries_;
    std::unordered_map<const void*, std::size_t> index_;
    int selectedCount_ = 0;
};

} // namespace znt::gui

#pragma once

// The search of the analysis tables: a row passes when one of its searched fields, lower-cased,
// contains the typed text, lower-cased (an empty text passes every row). A movement is searched
// in its type, person and task; a device row also in its IMEI, brand and model. An absent field
// is searched as "". The creation date and the device count are not searched.
//
// Each row keeps its lower-cased searched fields in `searchKey` (UTF-8, joined by
// kSearchSeparator), built once when the rows are made and again after each change of a row, so
// that a keystroke costs one byte search per row and no allocation. A row without a key, and a
// typed text that holds the separator, are tested field by field.

#include "models/stock/device_operation.h"
#include "models/stock/in_out_operation.h"
#include "stock/stock_history.h"

#include <QByteArray>
#include <QString>

namespace znt::stock {

inline constexpr char kSearchSeparator = '\x1f';

void refreshSearchKey(InOutOperation& operation);
void refreshSearchKey(DeviceOperation& row);
// Every movement and row of the history.
void refreshSearchKeys(StockHistory& history);

// One typed text, lower-cased once, matched against any number of rows.
class SearchText {
public:
    SearchText() = default;
    explicit SearchText(const QString& typed);

    const QString& typed() const { return typed_; }
    bool matches(const InOutOperation& operation) const;
    bool matches(const DeviceOperation& row) const;

private:
    bool matchesFields(const InOutOperation& operation) const;
    bool matchesFields(const DeviceOperation& row) const;
    bool matchesKey(const QByteArray& key) const;

    QString typed_;
    QString lowered_;
    QByteArray needle_;      // lowered_ in UTF-8
    bool byField_ = false;   // the text holds the separator, or is no valid UTF-16
};

// The table's filter: given a row and the typed text, lower-cases the text only when it changes,
// so one object serves a whole pass over the rows.
class StockSearch {
public:
    template <class Row>
    bool operator()(const Row& row, const QString& typed)
    {
        if (typed.size() != text_.typed().size() || typed != text_.typed())
            text_ = SearchText(typed);
        return text_.matches(row);
    }

private:
    SearchText text_;
};

} // namespace znt::stock

/*
 * Builds each row's lower-cased search key and tests a typed text against rows. refreshSearchKey
 * joins the searched fields into one UTF-8 byte string. SearchText lowers the typed text once and,
 * for most texts, finds it in a row's key with one byte search. A typed text holding the separator
 * or invalid UTF-16, and a row whose key is null, are tested field by field instead.
 */
#include "stock/stock_search.h"

#include <cstring>
#include <initializer_list>

namespace znt::stock {

namespace {

const QString& orEmpty(const std::optional<QString>& v)
{
    // One shared empty text stands for every absent field, returned by reference so no QString is
    // made per call.
    static const QString empty;
    return v ? *v : empty;
}

// The fields lowered and joined, or a null key when one of them is no valid UTF-16 (its bytes
// would not tell one broken character from another).
QByteArray keyOf(std::initializer_list<const std::optional<QString>*> fields)
{
    QString joined;
    // The reserve counts one separator per field, one more than needed, plus each field's length;
    // lowering may change lengths, so this is only an estimate.
    qsizetype size = qsizetype(fields.size());
    for (const std::optional<QString>* f : fields)
        size += orEmpty(*f).size();
    joined.reserve(size);
    bool first = true;
    for (const std::optional<QString>* f : fields) {
        if (!first)
            joined += QLatin1Char(kSearchSeparator);
        first = false;
        const QString lowered = orEmpty(*f).toLower();
        // One field that is invalid UTF-16 after lowering makes the whole key null, which sends
        // the row to the field-by-field test.
        if (!lowered.isValidUtf16())
            return {};
        joined += lowered;
    }
    QByteArray key = joined.toUtf8();
    // A null key means the row has none, so a built key must never be null.
    if (key.isNull())
        key = QByteArray("", 0);
    return key;
}

bool fieldContains(const std::optional<QString>& field, const QString& lowered)
{
    return orEmpty(field).toLower().contains(lowered);
}

} // namespace

void refreshSearchKey(InOutOperation& o) { o.searchKey = keyOf({&o.type, &o.user, &o.task}); }

void refreshSearchKey(DeviceOperation& r)
{
    r.searchKey = keyOf({&r.type, &r.user, &r.task, &r.imei, &r.brand, &r.model});
}

void refreshSearchKeys(StockHistory& history)
{
    for (const InOutOperationPtr& o : history.inOutOperations)
        refreshSearchKey(*o);
    for (const DeviceOperationPtr& r : history.deviceOperations)
        refreshSearchKey(*r);
}

SearchText::SearchText(const QString& typed) : typed_(typed), lowered_(typed.toLower())
{
    // Keys join fields with the separator, so a typed separator could match across two fields.
    // Invalid UTF-16 would not convert to comparable bytes.
    byField_ = lowered_.contains(QLatin1Char(kSearchSeparator)) || !lowered_.isValidUtf16();
    needle_ = lowered_.toUtf8();
}

bool SearchText::matchesKey(const QByteArray& key) const
{
    // For example, the key "in␟marie␟retour" with the needle "mar" is found, so the row passes.
    return memmem(key.constData(), std::size_t(key.size()), needle_.constData(), std::size_t(needle_.size())) != nullptr;
}

bool SearchText::matchesFields(const InOutOperation& o) const
{
    return fieldContains(o.type, lowered_) || fieldContains(o.user, lowered_) || fieldContains(o.task, lowered_);
}

bool SearchText::matchesFields(const DeviceOperation& r) const
{
    return fieldContains(r.type, lowered_) || fieldContains(r.user, lowered_) || fieldContains(r.task, lowered_) ||
           fieldContains(r.imei, lowered_) || fieldContains(r.brand, lowered_) || fieldContains(r.model, lowered_);
}

bool SearchText::matches(const InOutOperation& o) const
{
    if (lowered_.isEmpty())
        return true;
    return byField_ || o.searchKey.isNull() ? matchesFields(o) : matchesKey(o.searchKey);
}

bool SearchText::matches(const DeviceOperation& r) const
{
    if (lowered_.isEmpty())
        return true;
    return byField_ || r.searchKey.isNull() ? matchesFields(r) : matchesKey(r.searchKey);
}

} // namespace znt::stock

#pragma once

#include "util/date_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>

namespace znt {

// The sheet of a table export is named after the time of the export: year, month, day,
// hours, minutes and seconds without leading zeros, joined by "_" (2023_5_7_9_3_8).
QString exportSheetName(const DateTime& time);

// The file name proposed for it: "Export Tools - 20230507_090308.xlsx".
QString exportFileName(const DateTime& time);

// The width (in the spreadsheet's character units) that shows the longest line of the given
// cell texts; a title, bold and a size larger, counts a little wider.
double fittedColumnWidth(qsizetype longestTitle, qsizetype longestCell);

// Encodes a workbook of one sheet `sheetName`: the titles on line 1 in the title style
// (Calibri 12 bold, centred), then `rowCount` lines of `rowTexts(i)` in the data style
// (Calibri 11, left), every cell a text cell, every title column fitted to its contents.
// A missing text (beyond the row's list) is written as an empty text. Throws Error.
QByteArray encodeSpreadsheet(const QString& sheetName, const QStringList& titles, std::size_t rowCount,
                             const std::function<QStringList(std::size_t)>& rowTexts);

} // namespace znt

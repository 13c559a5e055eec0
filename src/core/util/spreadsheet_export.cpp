#include "util/spreadsheet_export.h"

#include "error.h"
#include "util/date_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>
#include <algorithm>
#include <cmath>

namespace znt {

namespace {

// A cell holds at most this many characters.
constexpr qsizetype MaxCellLength = 32767;

qsizetype longestLine(const QString& text)
{
    qsizetype longest = 0, current = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            longest = std::max(longest, current);
            current = 0;
        } else if (!c.isLowSurrogate()) {
            ++current;
        }
    }
    return std::max(longest, current);
}

void check(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("%1 : %2").arg(QString::fromUtf8(what), QString::fromUtf8(lxw_strerror(error))));
}

QByteArray cellBytes(const QString& text)
{
    return (text.size() > MaxCellLength ? text.left(MaxCellLength) : text).toUtf8();
}

} // namespace

QString exportSheetName(const DateTime& t)
{
    return QStringLiteral("%1_%2_%3_%4_%5_%6").arg(t.year()).arg(t.month()).arg(t.day()).arg(t.hour()).arg(t.minute()).arg(t.second());
}

QString exportFileName(const DateTime& t)
{
    return QStringLiteral("Export Tools - ") + ShowDate(t, {.separator = QString(), .yearFirst = true})
        + QStringLiteral("_") + ShowHour(t, QString(), true, false) + QStringLiteral(".xlsx");
}

double fittedColumnWidth(qsizetype longestTitle, qsizetype longestCell)
{
    const double chars = std::max(double(longestTitle) * 1.2, double(longestCell));
    return std::min(255.0, std::ceil(chars) + 2.0);
}

QByteArray encodeSpreadsheet(const QString& sheetName, const QStringList& titles, std::size_t rowCount,
                             const std::function<QStringList(std::size_t)>& rowTexts)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw Error(QStringLiteral("Impossible de créer un dossier temporaire : %1").arg(dir.errorString()));
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("export.xlsx")));
    const QByteArray tmp = QFile::encodeName(dir.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // lines are written in order and streamed
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw Error(QStringLiteral("Impossible de créer le classeur."));

    auto style = [book](bool title) {
        lxw_format* f = workbook_add_format(book);
        format_set_font_name(f, "Calibri");
        format_set_font_size(f, title ? 12 : 11);
        format_set_font_color(f, LXW_COLOR_BLACK); // 0x000000 would mean "no colour": the theme's
        if (title)
            format_set_bold(f);
        format_set_align(f, title ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        return f;
    };
    lxw_format* titleStyle = style(true);
    lxw_format* dataStyle = style(false);

    const QByteArray name = sheetName.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
    if (!sheet) {
        workbook_close(book);
        throw Error(QStringLiteral("Impossible de créer la feuille %1.").arg(sheetName));
    }

    const qsizetype n = titles.size();
    std::vector<qsizetype> longest(std::size_t(n), 0);
    try {
        for (qsizetype j = 0; j < n; ++j)
            check(worksheet_write_string(sheet, 0, lxw_col_t(j), cellBytes(titles[j]).constData(), titleStyle),
                  "Titre");
        for (std::size_t r = 0; r < rowCount; ++r) {
            const QStringList texts = rowTexts(r);
            for (qsizetype j = 0; j < n; ++j) {
                const QByteArray bytes = j < texts.size() ? cellBytes(texts[j]) : QByteArray();
                if (j < texts.size())
                    longest[std::size_t(j)] = std::max(longest[std::size_t(j)], longestLine(texts[j]));
                check(worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(j), bytes.constData(), dataStyle),
                      "Cellule");
            }
        }
    } catch (...) {
        workbook_close(book);
        throw;
    }
    // The column widths are kept apart from the streamed lines and written at the close.
    for (qsizetype j = 0; j < n; ++j)
        worksheet_set_column(sheet, lxw_col_t(j), lxw_col_t(j),
                             fittedColumnWidth(longestLine(titles[j]), longest[std::size_t(j)]), nullptr);
    check(workbook_close(book), "Classeur");

    QFile out(QString::fromLocal8Bit(file));
    if (!out.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Impossible de relire le classeur : %1").arg(out.errorString()));
    return out.readAll();
}

} // namespace znt

#pragma once

// Reading back what an export wrote, in tests.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace testing_support {

// One entry of a zip file, by the unzip tool.
inline QByteArray unzip(const QString& file, const QString& entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, entry});
    p.waitForFinished();
    return p.readAllStandardOutput();
}

inline QString unescapeXml(QString s)
{
    s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
    return s;
}

// The texts of a sheet, line by line, from its XML (cells without text give "").
inline std::vector<QStringList> sheetLines(const QByteArray& xml)
{
    std::vector<QStringList> lines;
    static const QRegularExpression row(QStringLiteral("<row [^>]*>(.*?)</row>"));
    static const QRegularExpression cell(QStringLiteral("<c [^>]*?(/>|>(.*?)</c>)"));
    static const QRegularExpression text(QStringLiteral("<t[^>]*>(.*?)</t>"));
    const QString s = QString::fromUtf8(xml);
    for (auto r = row.globalMatch(s); r.hasNext();) {
        const QString inner = r.next().captured(1);
        QStringList cells;
        for (auto c = cell.globalMatch(inner); c.hasNext();) {
            const auto t = text.match(c.next().captured(2));
            cells << (t.hasMatch() ? unescapeXml(t.captured(1)) : QString());
        }
        lines.push_back(cells);
    }
    return lines;
}

} // namespace testing_support

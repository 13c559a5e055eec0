#include "util/console.h"

#include <cstdio>

namespace znt {

void printLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printWrapped(const QString& text)
{
    constexpr qsizetype kPiece = 800;
    auto isTerminator = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
    };
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && end - start < kPiece && !isTerminator(text[end]))
            ++end;
        if (end > start)
            printLine(text.mid(start, end - start));
        // A terminator ends the piece and is skipped; a full piece goes on at the next character.
        start = (end < n && isTerminator(text[end])) ? end + 1 : end;
    }
}

} // namespace znt

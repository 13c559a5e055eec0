#include "models/record_forms.h"

#include "json/json_writer.h"

namespace znt::forms {

bj::value toJson(const std::optional<DateTime>& v)
{
    return json::str(v ? v->toString() : QStringLiteral("null"));
}

bj::value toJson(const std::optional<TimeOfDay>& v)
{
    return v ? json::str(timeOfDayToString(*v)) : bj::value(nullptr);
}

QString text(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString text(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
QString text(const std::optional<double>& v)
{
    return v ? QString::fromStdString(json::realText(*v)) : QStringLiteral("null");
}
QString text(const std::optional<bool>& v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}
QString text(const std::optional<DateTime>& v) { return v ? v->toString() : QStringLiteral("null"); }
QString text(const std::optional<TimeOfDay>& v)
{
    if (!v)
        return QStringLiteral("null");
    return QStringLiteral("TimeOfDay(%1:%2)")
        .arg(v->hour, 2, 10, QLatin1Char('0'))
        .arg(v->minute, 2, 10, QLatin1Char('0'));
}

QString text(const std::optional<bj::array>& v)
{
    if (!v)
        return QStringLiteral("null");
    QString out = QStringLiteral("[");
    for (std::size_t i = 0; i < v->size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += json::valueAsText((*v)[i]);
    }
    return out + QLatin1Char(']');
}

QString text(const QList<double>& v)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += QString::fromStdString(json::realText(v[i]));
    }
    return out + QLatin1Char(']');
}

QString text(const std::optional<QList<std::pair<QString, QString>>>& v)
{
    if (!v)
        return QStringLiteral("null");
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < v->size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += (*v)[i].first + QStringLiteral(": ") + (*v)[i].second;
    }
    return out + QLatin1Char('}');
}

TextLines& TextLines::add(const char* label, const QString& value)
{
    if (!first_)
        out_ += QLatin1Char('\n');
    first_ = false;
    out_ += QLatin1String(label);
    out_ += QStringLiteral(" : ");
    out_ += value;
    return *this;
}

TextLines& TextLines::addTight(const char* label, const QString& value)
{
    if (!first_)
        out_ += QLatin1Char('\n');
    first_ = false;
    out_ += QLatin1String(label);
    out_ += QStringLiteral(": ");
    out_ += value;
    return *this;
}

} // namespace znt::forms

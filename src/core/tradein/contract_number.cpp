#include "tradein/contract_number.h"

#include "cloud/cloud.h"
#include "error.h"
#include "json/json_value.h"
#include "models/pivra/customer.h"
#include "util/global_values.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <chrono>

namespace znt {

namespace {

constexpr int kMaxAttempts = 10;
constexpr int kMinPauseMs = 20;
constexpr int kMaxPauseMs = 200;

// A run of ASCII digits as a number; nothing for anything else (sign, blank, empty, too long).
std::optional<qint64> digitsValue(QStringView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

[[noreturn]] void refuseStored(const QString& stored, const QString& why)
{
    throw Error(QStringLiteral("Numéro de contrat : le compteur contient « %1 », %2 ; aucun numéro n'a été attribué.")
                    .arg(stored, why));
}

// The month and sequence number that follow `stored` in the month of `local`.
struct NextNumber {
    qint64 year;
    qint64 month;
    qint64 sequence;
};

NextNumber nextInCounter(const QString& stored, const DateTime& local)
{
    const QStringList parts = stored.split(u'-');
    if (parts.size() < 3)
        refuseStored(stored, QStringLiteral("qui n'a pas trois parties séparées par « - »"));
    const QString& period = parts[1];
    if (period.size() < 6)
        refuseStored(stored, QStringLiteral("dont l'année et le mois tiennent en moins de six caractères"));
    const auto year = digitsValue(QStringView(period).left(4));
    const auto month = digitsValue(QStringView(period).mid(4, 2));
    if (!year || !month)
        refuseStored(stored, QStringLiteral("dont l'année ou le mois n'est pas un nombre"));
    if (*month < 1 || *month > 12)
        refuseStored(stored, QStringLiteral("dont le mois n'est pas entre 01 et 12"));
    const qint64 storedMonth = *year * 12 + *month;
    const qint64 currentMonth = qint64(local.year()) * 12 + local.month();
    if (storedMonth < currentMonth)
        return {local.year(), local.month(), 1};
    // Further ahead than a month change between two workstations: a typo or a corrupt value,
    // which would be carried on for ever.
    if (storedMonth > currentMonth + 1)
        refuseStored(stored, QStringLiteral("dont le mois est plus d'un mois après le mois en cours"));
    // The current month, or the next one: a workstation whose clock or zone is behind the one
    // that drew last goes on with that month, for the counter never goes back (restarting at 1
    // in an earlier month would hand out that month's first numbers again).
    const auto sequence = digitsValue(parts[2]);
    if (!sequence)
        refuseStored(stored, QStringLiteral("dont le numéro d'ordre n'est pas un nombre entier"));
    return {*year, *month, *sequence + 1};
}

// The pause before another conditional attempt, drawn anew each time so that workstations
// which lost the same race do not meet again at the next one.
std::chrono::milliseconds pauseBeforeRetry()
{
    return std::chrono::milliseconds(QRandomGenerator::global()->bounded(kMinPauseMs, kMaxPauseMs + 1));
}

QCoro::Task<std::optional<QString>> ready(QString number) { co_return number; }

} // namespace

QString contractCounterPath(bool donation)
{
    return donation ? QStringLiteral("ravelin/contracts_number_donation") : QStringLiteral("ravelin/contracts_number_buyback");
}

QString nextContractNumber(const std::optional<QString>& stored, const DateTime& now, bool donation)
{
    const DateTime local = now.toLocal();
    const NextNumber next = stored ? nextInCounter(*stored, local) : NextNumber{local.year(), local.month(), 1};
    return QStringLiteral("%1%2%3-%4")
        .arg(donation ? QStringLiteral("SD-") : QStringLiteral("S-"))
        .arg(next.year, 4, 10, QLatin1Char('0'))
        .arg(next.month, 2, 10, QLatin1Char('0'))
        .arg(next.sequence, 4, 10, QLatin1Char('0'));
}

bool isTestCustomer(const Customer& customer, const QStringList& adminImei)
{
    if (!customer.signature)
        return true;
    if (customer.userID && customer.userID->contains(QStringLiteral("qrcode_test"), Qt::CaseSensitive))
        return true;
    return customer.imei && adminImei.contains(*customer.imei);
}

QCoro::Task<std::optional<QString>> getSetContractNumber(bool donation, DateTime now)
{
    Database& database = Cloud::instance().database();
    const QString path = contractCounterPath(donation);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(pauseBeforeRetry());
        Database::TaggedValue counter;
        try {
            counter = co_await database.getWithEtag(path);
        } catch (const Error&) {
            co_return std::nullopt; // unreadable: nothing drawn, nothing written
        }
        std::optional<QString> stored;
        if (counter.value) {
            if (!counter.value->is_string())
                co_return std::nullopt;
            stored = json::toQString(counter.value->get_string());
        }
        const QString number = nextContractNumber(stored, now, donation);
        const bool landed = co_await database.putIfMatch(path, json::str(number), counter.etag);
        if (landed)
            co_return number;
        // Another workstation drew in between: read its number and go on from there.
    }
    throw Error(QStringLiteral("Numéro de contrat : le compteur a changé à chaque tentative ; aucun numéro n'a été attribué."));
}

QCoro::Task<std::optional<QString>> contractNumberFor(const Customer& customer, const DateTime& now)
{
    if (isTestCustomer(customer, globals().adminImei))
        return ready(kTestContractNumber);
    return getSetContractNumber(customer.donation.value_or(false), now);
}

} // namespace znt

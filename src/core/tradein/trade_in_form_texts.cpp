/*
 * Builds the French texts and values that the trade-in form shows. These are the reservation end
 * and other dates, the back-out question and notices about writes kept across confirmations, the
 * question about replacing a paid contract, the customer's contact rows, the parcel tracking
 * address and the progress percentage. Each function is standalone and keeps no state. Absent
 * optional fields become empty text, so the rows and sentences still hold their labels and
 * separators.
 */
#include "tradein/trade_in_form_texts.h"

#include "models/pivra/customer.h"
#include "util/date_text.h"
#include "util/global_values.h"

#include <QHostAddress>
#include <cmath>

namespace znt {

namespace {

// An absent value reads as an empty string, so the callers can concatenate without checks.
QString text(const std::optional<QString>& value) { return value.value_or(QString()); }

QString number(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

// The dialling prefix: the second part of "<country> | <prefix>".
QString diallingPrefix(const std::optional<QString>& phonePrefix)
{
    // A value with no " | " separator gives an empty prefix. Any parts after the second are
    // ignored.
    const QStringList parts = text(phonePrefix).split(QStringLiteral(" | "));
    return parts.size() > 1 ? parts[1] : QString();
}

} // namespace

QString dateAndTimeText(const std::optional<DateTime>& date)
{
    if (!date)
        return {};
    return ShowDate(*date) + QStringLiteral(" à ") + ShowHour(*date, QStringLiteral(":"), true, false);
}

QString reservedUntilText(const DateTime& end)
{
    constexpr qint64 kMinute = 60'000'000;
    // The double modulo keeps the remainder in [0, kMinute) even for times before the epoch, where
    // % alone would give a negative remainder.
    const qint64 past = ((end.toEpochMicroseconds() % kMinute) + kMinute) % kMinute;
    // Rounds up to the next whole minute, so the reservation is never shown as ending early. For
    // example, 10:41:20 has a remainder of 20 s, so 40 s are added and 10:42 is shown; 10:41:00
    // stays as it is.
    const DateTime shown = past ? end.addMicroseconds(kMinute - past) : end;
    return ShowHour(shown.toLocal(), QStringLiteral(":"), false, false);
}

QString backQuestion(bool kept, const std::optional<DateTime>& heldUntil, bool mayBeRecorded)
{
    QString text = QStringLiteral("Es-tu certain de vouloir revenir en arrière ? Les informations complétées seront perdues.");
    // With kept writes that may be recorded, the warning about missing mails replaces the plain
    // "not recorded" line. Without kept writes, mayBeRecorded is ignored and only the base
    // question is asked.
    if (kept && mayBeRecorded) {
        text += QStringLiteral("\n\n") + unsettledTradeInText();
    } else if (kept) {
        text += QStringLiteral("\n\nCette reprise n'est pas enregistrée");
        // With no known hold end, the sentence ends without a reservation time.
        text += heldUntil ? QStringLiteral(" : le client reste réservé jusqu'à %1.").arg(reservedUntilText(*heldUntil)) : QStringLiteral(".");
    }
    return text;
}

QString keptTradeInNotice(bool mayBeRecorded)
{
    if (mayBeRecorded)
        return QStringLiteral("Cette reprise est peut-être enregistrée, sans ses mails : « Confirmer » vérifie si elle l'est, puis "
                              "envoie ses mails, ou l'envoie de nouveau avec le prix et les états de son premier envoi.");
    return QStringLiteral("Cette reprise n'est pas encore enregistrée : « Confirmer » l'envoie de nouveau avec le prix et les "
                          "états de son premier envoi.");
}

QString unsettledTradeInText()
{
    return QStringLiteral("Cette reprise est peut-être enregistrée, sans ses mails : en quittant, le client pourrait ne recevoir "
                          "ni son contrat ni les autres mails de la reprise. « Confirmer » vérifie si elle est enregistrée et "
                          "envoie ses mails.");
}

QString paidContractQuestion(const QString& number)
{
    return QStringLiteral("Il semblerait que le contrat associé à ce QR code ne soit pas modifiable. En effet, au moins un virement "
                          "a déjà été effectué. Souhaitez-vous néanmoins afficher le contrat ?\n\n"
                          "Contrat %1 : « Remplacer » enregistre cette reprise à sa place, et le client sera payé du montant entier "
                          "de cette reprise ; « Annuler » arrête la reprise sans rien enregistrer.")
        .arg(number);
}

QList<InfoRow> contactRows(const Customer& c)
{
    QList<InfoRow> rows{
        {QStringLiteral("Nom"), text(c.lastname), {}},
        {QStringLiteral("Prénom"), text(c.firstname), {}},
        {QStringLiteral("E-mail"), text(c.email), {}},
    };
    // The phone row exists only when a phone is set. The prefix is joined to the number with no
    // space between them.
    if (c.phone)
        rows.append({QStringLiteral("N° tél"), diallingPrefix(c.phone_prefix) + *c.phone, {}});
    // Missing street, number, postal code, city or country leave empty text, but the commas and
    // line break remain.
    rows.append({QStringLiteral("Adresse"),
                 text(c.street) + QStringLiteral(", ") + number(c.street_number) + QLatin1Char('\n') + number(c.postal_code)
                     + QLatin1Char(' ') + text(c.city) + QStringLiteral(", ") + text(c.country),
                 {}});
    rows.append({QStringLiteral("IBAN"), text(c.iban), {}});
    rows.append({QStringLiteral("Langue"), text(c.language).toUpper(), {}});
    rows.append({QStringLiteral("Date de téléchargement"), dateAndTimeText(c.registration_date), {}});
    rows.append({QStringLiteral("Dernière connexion"), dateAndTimeText(c.last_connection_date), {}});
    rows.append({QStringLiteral("Communication marketing"),
                 c.checkbox_comm.value_or(false) ? QStringLiteral("Oui") : QStringLiteral("Non"), {}});
    if (c.sponsorship_code_parent)
        rows.append({QStringLiteral("Code parrain"), text(c.sponsorship_code_parent->code), {}});
    if (c.sponsorship_code_child) {
        rows.append({QStringLiteral("Code entré dans l'app"), text(c.sponsorship_code_child->code), {}});
        // An absent amount keeps the row, coloured, with empty text.
        const std::optional<double> amount = c.sponsorship_code_child->amount_children;
        // Whole euros, halves away from zero.
        rows.append({QStringLiteral("Montant du code"),
                     amount ? QString::number(std::round(*amount), 'f', 0) + QStringLiteral(" €") : QString(),
                     colors::neon100});
    }
    return rows;
}

std::optional<QUrl> trackingAddress(const QString& site, const std::optional<QString>& number)
{
    // An absent or empty number gives no address, and so does a site that is not a valid URL or
    // has no host.
    if (!number || number->isEmpty())
        return std::nullopt;
    QString base = site;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl address(base + QStringLiteral("/be-fr/home/tracking/tracking-express.html"), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    // The number as one query value: "&", "=", "#", "+" and the like cannot change the query.
    address.setQuery(QStringLiteral("submit=1&tracking-id=") + QString::fromLatin1(QUrl::toPercentEncoding(*number)),
                     QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}

bool isPlatformAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    // The scheme is compared in lower case, so "HTTPS" counts as https.
    const QString scheme = address.scheme().toLower();
    // https is accepted for any host. http is accepted only for "localhost" or a loopback IP;
    // every other scheme is refused.
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = address.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString progressText(int step)
{
    // Gives the share of kSaveSteps with one decimal; a step equal to half of kSaveSteps reads
    // "50.0 %".
    return QString::number(100.0 * step / kSaveSteps, 'f', 1) + QStringLiteral(" %");
}

} // namespace znt

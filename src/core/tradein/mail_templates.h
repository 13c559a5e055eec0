#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace znt {

struct Customer;
struct MailTemplateSettings;

// The values of one template: `{{name}}` takes values[name]; a section `{{#name}}…{{/name}}` is
// written once per entry of sections[name] (none: left out), each entry's values standing before
// the outer ones.
struct TemplateValues {
    using Slots = QHash<QString, QString>;
    Slots values;
    QHash<QString, QList<Slots>> sections;
};

// `text` with "&", "<", ">", the double quote and the apostrophe written as character references,
// and without the characters XML does not allow (control characters other than tab and line
// breaks, U+FFFE, U+FFFF, an unpaired half of a surrogate pair).
QString escapeHtml(const QString& text);

// Fills `templ`: every value is escaped with escapeHtml as it goes in (texts, customer values,
// links and image addresses alike), so no value can close or open an element; a value that
// stands inside a comment of the template has its "-" written as "&#45;", so it cannot end
// the comment or make it malformed. A slot or a section without a value, a section left open
// or a marker left unterminated throws znt::Error.
QString fillTemplate(const QString& templ, const TemplateValues& values);

// The HTML bodies of the trade-in mails (well-formed XHTML), with the texts in the recipient's
// `language`, the customer's values and the links and images of `links` (by default the
// process's settings). Each throws znt::Error for a language without texts and for a value it
// needs that is absent.
//
// The contract mail of a customer who owns a referral code: device, price, where to spend his
// voucher (only when he is paid with one, Customer::paysByVoucher), his code and a button
// opening `shareLink` (a "mailto:" link). Needs `device_info`'s "diskSpaceInt", `phone_value`,
// two entries in `selected_payment`, and the own code with `code`, `max_children` and
// `amount_children`, each amount one that can be written (the contract mail's sender then sends
// its plain-text body instead).
QString emailNormalBuyBackWithContract(const Customer& customer, const QString& shareLink);
QString emailNormalBuyBackWithContract(const Customer& customer, const QString& shareLink,
                                       const MailTemplateSettings& links);
// The news for a code owner whose bank details are complete: his reward (his own code's
// `amount_parent`) and the last four characters of his `iban`.
QString emailSponsorshipConfirmParent(const Customer& owner);
QString emailSponsorshipConfirmParent(const Customer& owner, const MailTemplateSettings& links);
// The same news for an owner whose details are incomplete, asking for them.
QString emailSponsorshipAskInfosParent(const Customer& owner);
QString emailSponsorshipAskInfosParent(const Customer& owner, const MailTemplateSettings& links);

} // namespace znt

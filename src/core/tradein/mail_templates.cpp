/*
 * Builds the HTML bodies of the buy-back and referral mails by filling resource templates.
 * fillTemplate walks a template for {{name}} tags and {{#name}}…{{/name}} sections. A tag takes an
 * HTML-escaped value from the innermost scope that has it, and a section's body is repeated once
 * per entry of its list. commonValues supplies what every mail shares: logo, social links, footer
 * texts, web fonts and first name. Each email function adds its translated texts and customer
 * figures, and throws an Error naming the first missing field; the overloads without settings take
 * them from the Cloud instance's mail settings.
 */
#include "tradein/mail_templates.h"

#include "cloud/cloud.h"
#include "error.h"
#include "json/field_reader.h"
#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "tradein/euro_text.h"
#include "tradein/translations.h"
#include "util/core_assets.h"

#include <QFile>

namespace znt {

namespace {

const QString kService = QStringLiteral("Mail");

QString missing(const char* what)
{
    // Gives for example "Mail : le prix de reprise manque pour le modèle du mail.".
    return QStringLiteral("%1 : %2 manque pour le modèle du mail.").arg(kService, QString::fromUtf8(what));
}

// Whether what is appended to `text` stands inside a comment: one opened by "<!--" and not
// closed by a "-->" after it ("<!-->" opens and closes). Filled values never hold either
// marker, so only the template's own count.
bool insideComment(const QString& text)
{
    const qsizetype opened = text.lastIndexOf(QLatin1String("<!--"));
    // After "x <!--[if mso]>" no "-->" is found (-1 is below the opener), so the next value counts
    // as inside the comment.
    return opened >= 0 && text.lastIndexOf(QLatin1String("-->")) < opened;
}

// Appends `templ` filled with `values` (inner entries first) to `out`.
void fillInto(QString& out, QStringView templ, const QList<const TemplateValues::Slots*>& scopes,
              const TemplateValues& all)
{
    const QLatin1String open("{{"), close("}}");
    qsizetype at = 0;
    while (at < templ.size()) {
        const qsizetype start = templ.indexOf(open, at);
        if (start < 0) {
            out += templ.mid(at);
            return;
        }
        out += templ.mid(at, start - at);
        // The closing "}}" is searched from just after "{{", so the tag is everything between
        // them, spaces kept: "{{ name }}" looks up " name ".
        const qsizetype end = templ.indexOf(close, start + 2);
        if (end < 0)
            throw Error(QStringLiteral("%1 : repère non fermé dans le modèle.").arg(kService));
        const QString tag = templ.mid(start + 2, end - start - 2).toString();
        at = end + 2;
        // A "{{/…}}" reached here has no opener, because a section's own end tag is skipped over
        // below.
        if (tag.startsWith(u'/'))
            throw Error(QStringLiteral("%1 : fin de section « %2 » sans début.").arg(kService, tag.mid(1)));
        if (tag.startsWith(u'#')) {
            const QString name = tag.mid(1);
            const QString closing = QStringLiteral("{{/") + name + QStringLiteral("}}");
            // The body ends at the first matching end tag, so a section cannot hold another of the
            // same name.
            const qsizetype inner = templ.indexOf(closing, at);
            if (inner < 0)
                throw Error(QStringLiteral("%1 : section « %2 » non fermée.").arg(kService, name));
            // Sections are looked up among all sections of the values, not in the current scopes.
            // A name with an empty list renders nothing, while a name absent from the map throws.
            const auto entries = all.sections.constFind(name);
            if (entries == all.sections.constEnd())
                throw Error(QStringLiteral("%1 : la section « %2 » n'a pas de valeur.").arg(kService, name));
            for (const TemplateValues::Slots& entry : *entries) {
                // The entry's own slots come first, then the enclosing scopes, so an entry can
                // hide an outer value of the same name and still reach the rest.
                QList<const TemplateValues::Slots*> nested{&entry};
                nested += scopes;
                fillInto(out, templ.mid(at, inner - at), nested, all);
            }
            at = inner + closing.size();
            continue;
        }
        const QString* value = nullptr;
        for (const TemplateValues::Slots* scope : scopes) {
            const auto found = scope->constFind(tag);
            if (found != scope->constEnd()) {
                value = &found.value();
                break;
            }
        }
        if (!value)
            throw Error(QStringLiteral("%1 : le repère « %2 » n'a pas de valeur.").arg(kService, tag));
        const QString escaped = escapeHtml(*value);
        // Checked against all output so far, including what enclosing calls wrote; inside a
        // comment, "a--b" becomes "a&#45;&#45;b".
        if (insideComment(out)) {
            // A comment may not hold "--" (nor end in "-"): Outlook reads the dashes of its
            // conditional comments back from their references, XML sees none.
            QString spelt = escaped;
            out += spelt.replace(u'-', QLatin1String("&#45;"));
        } else {
            out += escaped;
        }
    }
}

const QString& resourceTemplate(const QString& name)
{
    // Read once; the resources never change while the application runs.
    static QHash<QString, QString> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found.value();
    // Runs before the resource is opened, for each name not yet cached.
    ensureCoreAssets();
    QFile file(QStringLiteral(":/assets/mail/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 : le modèle « %2 » est introuvable.").arg(kService, name));
    return *cache.insert(name, QString::fromUtf8(file.readAll()));
}

// Texts of `keys` in `language` under their own key names.
void addTexts(TemplateValues::Slots& into, const std::optional<QString>& language, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString k = QLatin1String(key);
        into.insert(k, translationText(language, k));
    }
}

// The keys of the footer's three links: referral rules, terms of sale, privacy policy.
struct FooterKeys {
    // Translation keys passed to translationText, not the texts themselves.
    const char* rules;
    const char* terms;
    const char* privacy;
};

// What every template shares: the brand logo, the social icons, the footer and the head.
TemplateValues commonValues(const Customer& recipient, const MailTemplateSettings& links, const QString& background,
                            const FooterKeys& footer)
{
    TemplateValues t;
    TemplateValues::Slots& v = t.values;
    const std::optional<QString>& language = recipient.language;
    // A customer without a language gets an empty value here, while translationText receives the
    // optional itself.
    v.insert(QStringLiteral("language"), language.value_or(QString()));
    v.insert(QStringLiteral("brand_logo_image"), links.brandLogoImage);
    v.insert(QStringLiteral("brand_app_site_link"), links.brandAppSiteLink);
    v.insert(QStringLiteral("background_image"), background);
    v.insert(QStringLiteral("company_site_link"), links.companySiteLink);
    v.insert(QStringLiteral("instagram_page_link"), links.instagramPageLink);
    v.insert(QStringLiteral("facebook_page_link"), links.facebookPageLink);
    v.insert(QStringLiteral("linkedin_page_link"), links.linkedinPageLink);
    v.insert(QStringLiteral("site_icon_image"), links.siteIconImage);
    v.insert(QStringLiteral("instagram_icon_image"), links.instagramIconImage);
    v.insert(QStringLiteral("facebook_icon_image"), links.facebookIconImage);
    v.insert(QStringLiteral("linkedin_icon_image"), links.linkedinIconImage);
    v.insert(QStringLiteral("company_logo_image"), links.companyLogoImage);
    v.insert(QStringLiteral("contact_address"), links.contactAddress);
    v.insert(QStringLiteral("referral_rules_link"), links.referralRulesLink);
    v.insert(QStringLiteral("terms_of_sale_link"), links.termsOfSaleLink);
    v.insert(QStringLiteral("privacy_policy_link"), links.privacyPolicyLink);
    v.insert(QStringLiteral("footer_referral_rules"), translationText(language, QLatin1String(footer.rules)));
    v.insert(QStringLiteral("footer_terms_of_sale"), translationText(language, QLatin1String(footer.terms)));
    v.insert(QStringLiteral("footer_privacy_policy"), translationText(language, QLatin1String(footer.privacy)));
    // The web_fonts list is created even with no stylesheets, so a {{#web_fonts}} block then
    // renders nothing instead of throwing.
    QList<TemplateValues::Slots>& fonts = t.sections[QStringLiteral("web_fonts")];
    for (const QString& sheet : links.webFontStylesheets)
        fonts.append({{QStringLiteral("stylesheet"), sheet}});
    v.insert(QStringLiteral("firstname"), recipient.firstname.value_or(QString()));
    return t;
}

// The reward of a code owner: what his own code pays him for each use.
QString ownerReward(const Customer& owner)
{
    // Both the code and its parent amount are required; an amount of 7.5 gives "7.50", 10 gives
    // "10".
    if (!owner.sponsorship_code_parent)
        throw Error(missing("le code de parrainage du parrain"));
    if (!owner.sponsorship_code_parent->amount_parent)
        throw Error(missing("le montant du parrain"));
    return euroAmountText(*owner.sponsorship_code_parent->amount_parent);
}

// The two referrer mails: the common values, their texts and the owner's reward.
TemplateValues referrerValues(const Customer& owner, const MailTemplateSettings& links, const FooterKeys& footer,
                              std::initializer_list<const char*> texts)
{
    // Common values first, then the texts, then the reward; ownerReward may throw after the others
    // are built.
    TemplateValues t = commonValues(owner, links, links.referrerMailBackgroundImage, footer);
    addTexts(t.values, owner.language, texts);
    t.values.insert(QStringLiteral("reward"), ownerReward(owner));
    return t;
}

// The mail part of the cloud settings, used by the overloads that take no settings.
const MailTemplateSettings& processLinks() { return Cloud::instance().settings().mail; }

} // namespace

QString escapeHtml(const QString& text)
{
    QString out;
    // Reserves an eighth more for the longer entity forms: "Tom & 'Jo'" gives "Tom &amp;
    // &#39;Jo&#39;".
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        case u'\t':
        case u'\n':
        case u'\r': out += c; break;
        case 0xFFFE:
        case 0xFFFF: break; // no characters in XML
        default:
            if (c.unicode() < 0x20)
                break; // a control character XML does not allow, even as a reference
            // A high half followed by a low half is copied as one character, and the index skips
            // past the low half.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            } else if (!c.isSurrogate()) {
                out += c;
            } // an unpaired half of a surrogate pair is no character either
        }
    }
    return out;
}

QString fillTemplate(const QString& templ, const TemplateValues& values)
{
    QString out;
    out.reserve(templ.size() + templ.size() / 4);
    // At first the top-level values are the only scope; each section puts its entry in front of
    // it.
    fillInto(out, templ, {&values.values}, values);
    return out;
}

QString emailNormalBuyBackWithContract(const Customer& customer, const QString& shareLink)
{
    return emailNormalBuyBackWithContract(customer, shareLink, processLinks());
}

QString emailNormalBuyBackWithContract(const Customer& customer, const QString& shareLink,
                                       const MailTemplateSettings& links)
{
    TemplateValues t = commonValues(customer, links, links.buyBackMailBackgroundImage,
                                    {"mail_reprise_19", "mail_reprise_20", "mail_reprise_21"});
    TemplateValues::Slots& v = t.values;
    addTexts(v, customer.language,
             {"mail_reprise_7", "mail_reprise_8", "mail_reprise_9", "mail_reprise_10", "mail_reprise_11",
              "mail_reprise_12", "mail_reprise_13", "mail_reprise_14", "mail_reprise_15", "mail_reprise_16",
              "mail_reprise_17", "mail_reprise_18", "mail_reprise_22", "mail_reprise_23", "mail_reprise_24",
              "mail_reprise_25", "mail_reprise_26"});

    // The capacity is the device info's diskSpaceInt entry; a customer without device info counts
    // as missing it.
    const std::optional<QString> capacity =
        customer.device_info ? customer.device_info->info(u"diskSpaceInt") : std::nullopt;
    if (!capacity)
        throw Error(missing("la capacité de l'appareil (diskSpaceInt)"));
    if (!customer.phone_value)
        throw Error(missing("le prix de reprise"));
    // The checks run in this order and the first failing one throws, before any template is read.
    if (!customer.selected_payment || customer.selected_payment->size() < 2)
        throw Error(missing("le choix de paiement"));
    const SponsorshipCode* own = customer.sponsorship_code_parent ? &*customer.sponsorship_code_parent : nullptr;
    if (!own)
        throw Error(missing("le code de parrainage du client"));
    if (!own->max_children)
        throw Error(missing("le nombre d'utilisations du code"));
    if (!own->amount_children)
        throw Error(missing("le bonus du code"));

    v.insert(QStringLiteral("model"), customer.vorlen_name.value_or(QString()));
    v.insert(QStringLiteral("capacity"), *capacity);
    // Always two decimals: a price of 120 gives "120.00".
    v.insert(QStringLiteral("price"), euroTwoDecimalsText(*customer.phone_value));
    // The sales point is the text of the first payment choice; when textOf gives nothing the value
    // is empty.
    const QString salesPoint = fields::textOf(&(*customer.selected_payment)[0]).value_or(QString());
    v.insert(QStringLiteral("sales_point"), salesPoint);
    QList<TemplateValues::Slots>& voucher = t.sections[QStringLiteral("voucher")];
    // One empty entry makes the voucher block appear once, filled from the outer values; no entry
    // leaves it out without an error.
    if (customer.paysByVoucher()) // where to spend the voucher, only for a customer paid with one
        voucher.append(TemplateValues::Slots{});
    v.insert(QStringLiteral("max_children"), QString::number(*own->max_children));
    v.insert(QStringLiteral("amount_children"), euroAmountText(*own->amount_children));
    // 5 uses at 10 euros give "50"; 3 at 2.5 give "7.50".
    v.insert(QStringLiteral("max_reward"), euroAmountText(double(*own->max_children) * *own->amount_children));
    v.insert(QStringLiteral("code"), own->code.value_or(QString()));
    v.insert(QStringLiteral("share_link"), shareLink);
    return fillTemplate(resourceTemplate(QStringLiteral("buy_back_with_contract.html")), t);
}

QString emailSponsorshipConfirmParent(const Customer& owner) { return emailSponsorshipConfirmParent(owner, processLinks()); }

QString emailSponsorshipConfirmParent(const Customer& owner, const MailTemplateSettings& links)
{
    TemplateValues t = referrerValues(owner, links, {"mail_parrain_29", "mail_parrain_30", "mail_parrain_31"},
                                      {"mail_parrain_22", "mail_parrain_23", "mail_parrain_24", "mail_parrain_25",
                                       "mail_parrain_26", "mail_parrain_27", "mail_parrain_28"});
    // Checked after referrerValues, so a missing code or amount is reported before a missing IBAN.
    if (!owner.iban)
        throw Error(missing("l'IBAN du parrain"));
    // The last four characters as stored, blanks included; a shorter IBAN whole.
    t.values.insert(QStringLiteral("iban_end"), owner.iban->right(4));
    return fillTemplate(resourceTemplate(QStringLiteral("sponsorship_confirm_parent.html")), t);
}

QString emailSponsorshipAskInfosParent(const Customer& owner) { return emailSponsorshipAskInfosParent(owner, processLinks()); }

QString emailSponsorshipAskInfosParent(const Customer& owner, const MailTemplateSettings& links)
{
    // Unlike the confirmation mail, no IBAN is needed here.
    TemplateValues t = referrerValues(owner, links, {"mail_parrain_17", "mail_parrain_18", "mail_parrain_19"},
                                      {"mail_parrain_1", "mail_parrain_2", "mail_parrain_3", "mail_parrain_4",
                                       "mail_parrain_5", "mail_parrain_6", "mail_parrain_7", "mail_parrain_8",
                                       "mail_parrain_9", "mail_parrain_10", "mail_parrain_11", "mail_parrain_12",
                                       "mail_parrain_13", "mail_parrain_14", "mail_parrain_15", "mail_parrain_16"});
    return fillTemplate(resourceTemplate(QStringLiteral("sponsorship_ask_infos_parent.html")), t);
}

} // namespace znt

#include "auth/auth.h"

#include "auth/trade_in_readers.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "json/field_reader.h"

#include <QRandomGenerator>
#include <memory>

namespace znt {

namespace bj = boost::json;

namespace {

constexpr int kCodeLength = 6;
// Each draw costs a read (and a write when the code looked free); past this many the index is
// taken to be full (or the look-ups broken) and the call fails rather than spin.
constexpr int kMaxDraws = 50;

SponsorshipChild readChild(const bj::object& o)
{
    SponsorshipChild c;
    c.sponsorshipChildID = fields::text(o, "sponsorshipChildID");
    c.state = fields::integer(o, "state");
    c.confirmation_date = fields::date(o, "confirmation_date");
    c.creation_date = fields::date(o, "creation_date");
    return c;
}

// Draws codes of `kCodeLength` letters of `alphabet` until one that the index does not hold
// is registered there for `owner`. The registration is conditional (written only while the
// entry is still absent as read), so two workstations drawing one code at once cannot both
// have it: the one that comes second draws again. A refused registration is read back first:
// the entry may name `owner` already (the first copy of the write landed, its answer was lost,
// and the network layer's resend met the entry it had just made), and the code is then his.
QCoro::Task<QString> registerRandomCode(QString alphabet, std::function<quint32(quint32)> draw, QString owner)
{
    Database& db = Cloud::instance().database();
    const auto size = quint32(alphabet.size());
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
        QString code;
        for (int i = 0; i < kCodeLength; ++i)
            code += alphabet[qsizetype(draw(size) % size)];
        const std::optional<QString> path = dbPath(u"fonaro/sponsorship/sponsorship_codes_list", {code});
        if (!path)
            continue;
        const Database::TaggedValue entry = co_await db.getWithEtag(*path);
        if (entry.value)
            continue;
        const bj::value id = json::str(owner);
        const bool registered = co_await db.putIfMatch(*path, id, entry.etag);
        if (registered)
            co_return code;
        const Database::TaggedValue settled = co_await db.getWithEtag(*path);
        if (settled.value && *settled.value == id)
            co_return code;
    }
    throw Error(QStringLiteral("Code de parrainage : aucun code libre trouvé en %1 tirages.").arg(kMaxDraws));
}

} // namespace

namespace readers {

SponsorshipCode sponsorshipCode(const std::optional<bj::value>& stored)
{
    SponsorshipCode s;
    if (!stored)
        return s;
    if (!stored->is_object())
        throw Error(QStringLiteral("Code de parrainage : la fiche enregistrée n'est pas un objet JSON."));
    const bj::object& o = stored->get_object();
    s.sponsorshipCodeID = fields::text(o, "sponsorshipCodeID");
    s.code = fields::text(o, "code");
    s.parentID = fields::text(o, "parentID");
    fields::recordMap(o, "children", [&](std::string_view, const bj::object& child) {
        s.children.push_back(readChild(child));
    });
    s.max_children = fields::integer(o, "max_children");
    s.amount_parent = fields::real(o, "amount_parent");
    s.amount_children = fields::real(o, "amount_children");
    s.type = fields::integer(o, "type");
    s.details = fields::text(o, "details");
    s.start_date = fields::date(o, "start_date");
    s.end_date = fields::date(o, "end_date");
    s.creation_date = fields::date(o, "creation_date");
    return s;
}

} // namespace readers

namespace {

// What is stored under the id: nothing when nothing is, or when no stored code can have such
// an id (no request then). A failed read throws.
QCoro::Task<std::optional<bj::value>> storedCode(QString sponsorshipCodeID)
{
    const std::optional<QString> path = dbPath(u"fonaro/sponsorship/sponsorship_codes", {sponsorshipCodeID});
    if (!path)
        co_return std::nullopt;
    co_return co_await firebaseGetData(GetDataArgs::atPath(*path));
}

} // namespace

QCoro::Task<SponsorshipCode> Auth::getSponsorshipCode(QString sponsorshipCodeID)
{
    const std::optional<bj::value> stored = co_await storedCode(std::move(sponsorshipCodeID));
    co_return readers::sponsorshipCode(stored);
}

QCoro::Task<std::optional<SponsorshipCode>> Auth::getReadableSponsorshipCode(QString sponsorshipCodeID)
{
    const std::optional<bj::value> stored = co_await storedCode(std::move(sponsorshipCodeID));
    std::optional<SponsorshipCode> code;
    try {
        code = readers::sponsorshipCode(stored);
    } catch (const Error&) {
        // stored, but no record: nothing
    }
    co_return code;
}

QCoro::Task<QString> Auth::generateRandomSponsorshipCode(QString sponsorshipCodeID)
{
    std::function<quint32(quint32)> draw = randomSource_;
    if (!draw) {
        auto generator = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
        draw = [generator](quint32 bound) { return generator->bounded(bound); };
    }
    co_return co_await registerRandomCode(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), draw, sponsorshipCodeID);
}

} // namespace znt

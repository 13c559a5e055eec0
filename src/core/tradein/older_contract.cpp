#include "tradein/older_contract.h"

#include "auth/trade_in_readers.h"
#include "cloud/database_path.h"
#include "models/pivra/worker/contract.h"

#include <QRegularExpression>

namespace znt {

namespace {

// A customer id as compared for a near miss: without blanks, case folded.
QString looseId(const QString& id)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    return QString(id).remove(blanks).toCaseFolded();
}

// Why the trade-in stops on contract `id` of sales point `pdvKey`, stored for customer `owner`
// and reached through `source`: the record an administrator must correct.
QString anotherCustomersMessage(const QString& id, const QString& pdvKey, const QString& owner, const QString& uid, bool byLink)
{
    if (looseId(owner) == looseId(uid))
        return QStringLiteral("Le contrat %1 est enregistré pour le client « %2 », qui ne diffère de ce client (%3) que par des "
                              "majuscules ou des espaces : rien n'a été enregistré. Un administrateur doit corriger le client de "
                              "ce contrat (ravelin/pdv/%4/contracts/%1/customerID).")
            .arg(id, owner, uid, pdvKey);
    if (byLink)
        return QStringLiteral("Le contrat %1, lié à ce client, est celui d'un autre client : rien n'a été enregistré. "
                              "Un administrateur doit corriger le contrat lié à ce client (fonaro/users/%2/contractID).")
            .arg(id, uid);
    return QStringLiteral("Le contrat %1, nommé par la réservation de ce client, est celui d'un autre client : rien n'a été "
                          "enregistré. Un administrateur doit corriger la réservation de ce client (zntools/contract_claims/%2).")
        .arg(id, uid);
}

} // namespace

OlderContractChoice chooseOlderContract(const std::optional<boost::json::value>& salesPoints, const QString& uid,
                                        const OlderContractNames& names)
{
    struct Named {
        const std::optional<QString>& id;
        bool byLink;
    };
    const Named candidates[] = {{names.linked, true}, {names.recordedClaim, false}, {names.unrecordedReplaces, false}};
    OlderContractChoice choice;
    for (const Named& named : candidates) {
        if (!named.id || !isValidDbKey(*named.id))
            continue;
        const QString& id = *named.id;
        ContractLookup found = readers::findContract(salesPoints, id);
        // Held nowhere only when every sales point was read without a match: a contract that is
        // there but could not be read may owe a transfer, and stays the customer's.
        if (found.unreadableMatch || (!found.contract && !found.complete)) {
            choice.stop = QStringLiteral("L'ancien contrat %1 n'a pas pu être lu : rien n'a été enregistré.").arg(id);
            return choice;
        }
        if (!found.contract || !found.pdvKey || !isValidDbKey(*found.pdvKey))
            continue;
        const std::optional<QString>& owner = found.contract->customerID;
        if (owner && *owner != uid) {
            choice.stop = anotherCustomersMessage(id, *found.pdvKey, *owner, uid, named.byLink);
            return choice;
        }
        choice.older = OlderContract{id, std::move(found)};
        return choice;
    }
    return choice;
}

} // namespace znt

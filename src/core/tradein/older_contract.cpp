#include "tradein/older_contract.h"

#include "auth/trade_in_readers.h"
#include "cloud/database_path.h"
#include "models/pivra/worker/contract.h"

namespace znt {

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
            choice.stop = QStringLiteral("Le contrat %1, lié à ce client, est celui d'un autre client : rien n'a été enregistré. "
                                         "Un administrateur doit corriger le contrat lié à ce client (fonaro/users/%2/contractID).")
                              .arg(id, uid);
            return choice;
        }
        if (!owner && !named.byLink)
            continue;
        choice.older = OlderContract{id, std::move(found)};
        return choice;
    }
    return choice;
}

} // namespace znt

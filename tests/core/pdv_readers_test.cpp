/*
 * Tests the sales-point readers on znt::Auth: getAllPDV reads the whole /ravelin/pdv tree in one
 * GET and turns each stored entry into a PointDeVente, and getContractInfos searches the same tree
 * for a contract id. The seeded tree mixes well-formed members with numbers stored as text, text
 * where numbers or maps belong and lists where maps belong. Member by member, the tests pin down
 * what is kept, what becomes absent, and where a malformed entry ends a list or map. Results keep
 * the stored order of keys, not their sorted order. The contract tests check which sales point
 * wins, whether the search reached the end, and when an unreadable match is reported.
 */
#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "error.h"
#include "json/json_writer.h"
#include "models/pivra/pdv/point_de_vente.h"
#include "models/pivra/worker/contract_lookup.h"

namespace {

namespace bj = boost::json;
using testing_support::run;

// Three sales points in an order that is not the keys' sorted order.
constexpr const char* kPdvTree = R"({"ravelin":{"pdv":{
  "zz-shop":{"pdvID":"P-ZZ","name":"Zeta","street_number":12,"postal_code":"1000","latitude":"50.7","longitude":4,
    "language":"fr","email":"zeta@example.com","invisible":"TRUE","coming_soon":1,"action_codes":["ac1",2],
    "openingHours":[null,{"opens":"09:05:00","closes":"18:00","dayOfWeek":1},{"opens":900}],
    "closurePeriods":[{"fromDate":"2024-08-01 00:00:00.000","type":"vacances"},"broken",{"type":"after"}],
    "employees":{"w1":{"username":"anna","password":"pw1","userID":"x","language":"nl"},"w2":{"username":"bert"}},
    "contracts":{
      "S-1":{"contractID":"S-1","number":"S-1","virements":{"v1":{"virementID":"v1","amount":"douze","state":0}}},
      "S-2":{"contractID":"S-2","virements":["not","a","map"]},
      "S-3":{"contractID":"S-3"}},
    "contracts_expired":{"S-0":{"contractID":"S-0","new_contractID":"S-1","virements":{"v0":{"state":-1}}}},
    "creation_date":"2023-05-01 08:00:00.000"},
  "aa-shop":{"name":"Alpha","street_number":"12.0","latitude":"50,7","invisible":true,"action_codes":"ac1",
    "openingHours":{"0":{"opens":"09:00"}},"closurePeriods":["x"],"contracts":[1],"employees":{"w":"x","w2":{"username":"late"}}},
  "mm-shop":{"name":"Mid","street_number":12.5,"streetnumber":7,"openingHours":"none"}
}}})";

class PdvReaders : public testing_support::StandinTest {
protected:
    // An Auth built from a fixed key string; only its database readers are used here.
    znt::Auth auth{QStringLiteral("AIzaSyStandinKey0000000000000000000000")};
};

TEST_F(PdvReaders, ReadsEverySalesPointInStoredOrderWithDetails)
{
    setDatabase(kPdvTree);
    testing::internal::CaptureStdout();
    // true asks for details: email, employees and contracts are read only then, as the test
    // without details shows.
    QList<znt::PointDeVente> all = run(auth.getAllPDV(true));
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(standin->log().size(), 1);
    // A single GET of the whole pdv node, its target ending ".json?" with an empty query.
    EXPECT_EQ(standin->log()[0].target, "/ravelin/pdv.json?");
    ASSERT_EQ(all.size(), 3);
    const znt::PointDeVente& z = all[0];
    EXPECT_EQ(z.pdvID, QStringLiteral("P-ZZ"));
    EXPECT_EQ(all[1].name, QStringLiteral("Alpha"));
    // Alpha stores no pdvID member, and its key "aa-shop" is not used in its place.
    EXPECT_FALSE(all[1].pdvID); // the key does not stand in for it
    EXPECT_EQ(all[2].name, QStringLiteral("Mid"));

    EXPECT_EQ(z.streetnumber, 12);
    // The text "1000" becomes 1000, the text "50.7" becomes 50.7 and the integer 4 becomes 4.0.
    EXPECT_EQ(z.postal_code, 1000);
    EXPECT_EQ(z.latitude, 50.7);
    EXPECT_EQ(z.longitude, 4.0);
    EXPECT_EQ(z.email, QStringLiteral("zeta@example.com"));
    // The text "TRUE" reads as true, while coming_soon's number 1 reads as false.
    EXPECT_EQ(z.invisible, true);
    EXPECT_EQ(z.coming_soon, false);
    // action_codes is kept as the raw JSON array, with its mixed text and number items.
    EXPECT_EQ(z.action_codes, (bj::array{"ac1", 2}));
    EXPECT_TRUE(z.creation_date);
    // A null item is a record with every field absent; a time that is no text is absent.
    ASSERT_EQ(z.openingHours.size(), 3);
    EXPECT_FALSE(z.openingHours[0].opens || z.openingHours[0].closes || z.openingHours[0].dayOfWeek);
    EXPECT_EQ(z.openingHours[1].opens, (znt::TimeOfDay{9, 5}));
    EXPECT_EQ(z.openingHours[1].closes, (znt::TimeOfDay{18, 0}));
    EXPECT_FALSE(z.openingHours[2].opens);
    ASSERT_EQ(z.closurePeriods.size(), 1); // a text ends the list
    // The first period has no toDate member, so it stays absent.
    EXPECT_FALSE(z.closurePeriods[0].toDate);
    // Workers: username and password only.
    ASSERT_EQ(z.employees.size(), 2);
    EXPECT_EQ(z.employees[0].username, QStringLiteral("anna"));
    EXPECT_EQ(z.employees[0].password, QStringLiteral("pw1"));
    EXPECT_FALSE(z.employees[0].userID || z.employees[0].language);
    // The second contract's transfers are no map: the contract map ends there and keeps the
    // first; the expired contracts are read as usual.
    ASSERT_EQ(z.contracts.size(), 1);
    EXPECT_EQ(z.contracts[0].contractID, QStringLiteral("S-1"));
    ASSERT_EQ(z.contracts[0].virements.size(), 1);
    EXPECT_FALSE(z.contracts[0].virements[0].amount); // kept, without its amount
    EXPECT_EQ(z.contracts[0].virements[0].state, 0);
    ASSERT_EQ(z.contracts_expired.size(), 1);
    EXPECT_EQ(z.contracts_expired[0].new_contractID, QStringLiteral("S-1"));
    EXPECT_EQ(z.contracts_expired[0].virements[0].state, -1);

    const znt::PointDeVente& a = all[1];
    // "12.0" as text and "50,7" with a comma are not read as numbers, and a plain string for
    // action_codes gives no array.
    EXPECT_FALSE(a.streetnumber);
    EXPECT_FALSE(a.latitude);
    EXPECT_EQ(a.invisible, true);
    EXPECT_FALSE(a.action_codes);
    // A map of opening hours, a list of closure texts and a list of contracts each give an empty
    // list, and the text under "w" ends the employee map before "w2" is read.
    EXPECT_TRUE(a.openingHours.isEmpty());
    EXPECT_TRUE(a.closurePeriods.isEmpty());
    EXPECT_TRUE(a.contracts.isEmpty());
    EXPECT_TRUE(a.employees.isEmpty());
    // The 12.5 under street_number is not taken either, since it is no whole number.
    EXPECT_EQ(all[2].streetnumber, std::nullopt); // "streetnumber" is never read
    // Mid has no action_codes member yet reads as an empty array, unlike Alpha's string, which
    // reads as absent.
    EXPECT_EQ(all[2].action_codes, bj::array());

    // Only the action codes print.
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    // rfind at position 0 checks that the single printed line starts with this prefix.
    EXPECT_EQ(console.rfind("PDV ACTION CODES IDS : ", 0), 0u) << console;
}

TEST_F(PdvReaders, ActionCodesAreKeptInMemoryOfTheirOwnNotTheAnswers)
{
    setDatabase(kPdvTree);
    testing::internal::CaptureStdout();
    const QList<znt::PointDeVente> all = run(auth.getAllPDV(false));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(!all.isEmpty() && all[0].action_codes);
    // The codes use the default memory resource, not the parsed answer's, so they stay valid after
    // the answer is freed.
    EXPECT_EQ(all[0].action_codes->storage().get(), bj::storage_ptr().get());
    EXPECT_EQ(*all[0].action_codes, (bj::array{"ac1", 2}));
}

TEST_F(PdvReaders, WithoutDetailsLeavesEmailStaffAndContractsOut)
{
    setDatabase(kPdvTree);
    testing::internal::CaptureStdout();
    QList<znt::PointDeVente> all = run(auth.getAllPDV(false));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(all.size(), 3);
    // Without details, email, employees and contracts are skipped, while opening hours and the
    // street number are still read.
    EXPECT_FALSE(all[0].email);
    EXPECT_TRUE(all[0].employees.isEmpty() && all[0].contracts.isEmpty() && all[0].contracts_expired.isEmpty());
    EXPECT_EQ(all[0].openingHours.size(), 3);
    EXPECT_EQ(all[0].streetnumber, 12);
}

TEST_F(PdvReaders, EmptyOrMalformedAnswers)
{
    testing::internal::CaptureStdout();
    // An empty database gives an empty list, and nothing is printed.
    EXPECT_TRUE(run(auth.getAllPDV(true)).isEmpty());
    setDatabase(R"({"ravelin":{"pdv":{"first":"error text","second":{"name":"B"}}}})");
    // A first entry that is no record empties the whole result, even with a valid second one.
    EXPECT_TRUE(run(auth.getAllPDV(true)).isEmpty());
    setDatabase(R"({"ravelin":{"pdv":{"first":{"name":"A"},"second":7,"third":{"name":"C"}}}})");
    // A non-record entry after the first ends the list: "A" is kept and "C" is dropped.
    EXPECT_EQ(run(auth.getAllPDV(true)).size(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    setDatabase(R"({"ravelin":{"pdv":[{"name":"A"}]}})");
    // A list under pdv instead of a map is an error, not an empty result.
    EXPECT_THROW(run(auth.getAllPDV(true)), znt::Error);
    standin->addFault(standin::Fault{.pathPrefix = QStringLiteral("/ravelin"), .status = 500});
    // A 500 on the tree fails both readers.
    EXPECT_THROW(run(auth.getAllPDV(true)), znt::Error);
    EXPECT_THROW(run(auth.getContractInfos(QStringLiteral("S-1"))), znt::Error);
}

TEST_F(PdvReaders, ContractLookUp)
{
    // S-1 sits under two sales points, S-9 under a key that differs from its stored id, and S-BAD
    // and S-VL are unreadable in both sales points that hold them; shop-b's list of contracts and
    // shop-c's lack of any are passed over.
    setDatabase(R"({"ravelin":{"pdv":{
      "0000-dhl":{"contracts":{"S-1":{"contractID":"S-1","virements":{"v1":{"amount":10}}},
                               "S-9":{"contractID":"stored-id"},"S-BAD":"text","S-VL":{"virements":[1]}},
                  "contracts_expired":{"S-OLD":{"contractID":"S-OLD"}}},
      "shop-b":{"contracts":[1,2]},
      "shop-c":{"name":"no contracts"},
      "shop-d":{"contracts":{"S-1":{"contractID":"S-1-again","virements":{"v2":{"amount":20},"v3":{"amount":30}}},
                             "S-BAD":{"virements":"no"},"S-VL":"x"}}
    }}})");
    // `unreadable`: a sales point holds the id under a value that is no readable contract.
    struct Case { const char* id; std::optional<QString> contractID; std::optional<QString> key; QStringList transfers; bool unreadable; };
    const Case cases[] = {
        {"S-1", QStringLiteral("S-1-again"), QStringLiteral("shop-d"), {"v2", "v3"}, false}, // the later sales point wins
        {"S-9", QStringLiteral("stored-id"), QStringLiteral("0000-dhl"), {}, false},         // found by key
        {"S-OLD", std::nullopt, std::nullopt, {}, false}, // expired contracts are not searched
        {"s-1", std::nullopt, std::nullopt, {}, false},   // letter case counts
        {"S-404", std::nullopt, std::nullopt, {}, false},
        {"S-BAD", std::nullopt, std::nullopt, {}, true},  // unreadable matches pair nothing
        {"S-VL", std::nullopt, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Ids match the contract map's keys exactly, so "s-1" finds nothing.
        znt::ContractLookup r = run(auth.getContractInfos(QString::fromUtf8(c.id)));
        EXPECT_EQ(r.contract.has_value(), c.contractID.has_value());
        EXPECT_EQ(r.pdvKey, c.key);
        if (r.contract) {
            EXPECT_EQ(r.contract->contractID, c.contractID);
            EXPECT_EQ(r.contract->virements.size(), c.transfers.size());
        }
        // The keys the transfers are stored under, whatever their inner ids say.
        EXPECT_EQ(r.transferKeys, c.transfers);
        // complete stays true in every case because each sales point here is a record, even shop-b
        // and shop-c.
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.unreadableMatch, c.unreadable);
    }
}

TEST_F(PdvReaders, ContractLookUpKeepsAnEarlierMatchOverALaterUnreadableOne)
{
    setDatabase(R"({"ravelin":{"pdv":{
      "a":{"contracts":{"S-1":{"contractID":"S-1"}}},
      "b":{"contracts":{"S-1":{"virements":{"v":"x"}}}}}}})");
    // a's readable match is kept over b's unreadable S-1, yet unreadableMatch is still set.
    znt::ContractLookup r = run(auth.getContractInfos(QStringLiteral("S-1")));
    ASSERT_TRUE(r.contract);
    EXPECT_EQ(r.contract->contractID, QStringLiteral("S-1"));
    EXPECT_EQ(r.pdvKey, QStringLiteral("a"));
    EXPECT_TRUE(r.unreadableMatch); // told all the same
}

TEST_F(PdvReaders, ContractLookUpStopsAtASalesPointThatIsNoRecord)
{
    struct Case { const char* what; const char* pdv; bool found; bool complete; };
    // A non-record sales point before the end stops the search with complete false, whether or not
    // the match was found before it; one that comes last still leaves complete true, as do null
    // and an empty map.
    const Case cases[] = {
        {"before the match", R"({"a":"text","b":{"contracts":{"S-1":{"contractID":"S-1"}}}})", false, false},
        {"after the match", R"({"b":{"contracts":{"S-1":{"contractID":"S-1"}}},"c":7,"d":{}})", true, false},
        {"last of all", R"({"b":{"contracts":{"S-1":{"contractID":"S-1"}}},"c":7})", true, true},
        {"nothing stored", R"(null)", false, true},
        {"no sales point", R"({})", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wraps the case's value as the whole pdv node.
        setDatabase((std::string(R"({"ravelin":{"pdv":)") + c.pdv + "}}").c_str());
        znt::ContractLookup r = run(auth.getContractInfos(QStringLiteral("S-1")));
        EXPECT_EQ(r.contract.has_value(), c.found);
        EXPECT_EQ(r.pdvKey.has_value(), c.found);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_FALSE(r.unreadableMatch);
    }
}

} // namespace

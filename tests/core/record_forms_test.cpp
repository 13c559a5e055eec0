#include "json/json_writer.h"
#include "models/pivra/customer.h"
#include "models/pivra/pdv/point_de_vente.h"

#include <gtest/gtest.h>

namespace {

namespace bj = boost::json;
using znt::DateTime;

std::string keys(const bj::object& o)
{
    std::string out;
    for (const auto& e : o)
        out += std::string(e.key()) + ",";
    return out;
}

TEST(CustomerForms, EncodeOfABareCustomer)
{
    znt::Customer c;
    c.userID = QStringLiteral("u1");
    c.phone_value = 150;
    c.all_phone_values = {100, 80.5};
    c.selected_payment = bj::array{"", ""};
    c.device_state = bj::array();
    c.dead_screen = false;
    c.street_number = 12;
    c.last_connection_date = DateTime::local(2024, 3, 5, 9, 7, 3, 45000);
    EXPECT_EQ(znt::Customer::encode(c).toStdString(),
              R"({"userID":"u1","language":null,"action_code":"","sponsorship_code_parent":"",)"
              R"("sponsorship_code_child":"","dhl":"","device_info":"","phone_value":150.0,)"
              R"("all_phone_values":[100.0,80.5],"last_price_update":"null","added_price":null,)"
              R"("dead_screen":false,"value_screen":null,"value_border":null,"value_photo_1":null,)"
              R"("value_photo_2":null,"checkbox_data":null,"checkbox_comm":null,"imei":null,)"
              R"("qr_code_link":null,"qr_code_png":null,"qr_code_url":null,"vorlen_name":null,)"
              R"("has_module_4g":null,"has_touch_id":null,"donation":null,"timeline":[],"device_state":[],)"
              R"("selected_payment":["",""],"pricing_factor":null,"expedition_mode":null,"blacklisted":null,)"
              R"("registration_date":"null","last_connection_date":"2024-03-05 09:07:03.045",)"
              R"("firstname":null,"lastname":null,"email":null,"phone_prefix":null,"phone":null,)"
              R"("street":null,"street_number":12,"postal_code":null,"city":null,"country":null,)"
              R"("country_code":null,"iban":null,"contractID":null,"signature":null,"voucher":null})");
}

znt::SponsorshipCode twoUseCode()
{
    znt::SponsorshipCode s;
    s.sponsorshipCodeID = QStringLiteral("sc-1");
    s.code = QStringLiteral("ABCDEF");
    s.amount_children = 5;
    s.children = {znt::SponsorshipChild{QStringLiteral("k1"), 1, DateTime::local(2024, 1, 2), std::nullopt},
                  znt::SponsorshipChild{QStringLiteral("k2"), std::nullopt, std::nullopt, std::nullopt}};
    return s;
}

TEST(CustomerForms, NestedRecordsAndTheirTextForms)
{
    znt::Customer c;
    c.sponsorship_code_child = twoUseCode();
    c.dhl = znt::DHL{};
    c.dhl->shipmentTrackingNumber = QStringLiteral("WB1");
    c.device_info = znt::DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{{"model", "X"}, {"diskSpaceInt", "64"}}};
    c.timeline = znt::Timeline{bj::array{1, 0, -2}, std::nullopt, std::nullopt};
    c.selected_payment = bj::array{"Fixmundo", "voucher"};
    c.blacklisted = true;
    c.pricing_factor = 0.8;

    const bj::object json = c.toJson();
    EXPECT_EQ(znt::json::toJson(json.at("sponsorship_code_child").at("children")),
              R"([{"sponsorshipChildID":"k1","state":1,"confirmation_date":"2024-01-02 00:00:00.000","creation_date":"null"},)"
              R"({"sponsorshipChildID":"k2","state":null,"confirmation_date":"null","creation_date":"null"}])");
    EXPECT_EQ(znt::json::toJson(json.at("device_info")), R"({"type":"ios","infos":{"model":"X","diskSpaceInt":"64"}})");
    EXPECT_EQ(znt::json::toJson(json.at("timeline")), "[1,0,-2]");
    EXPECT_EQ(json.at("action_code"), bj::value(""));

    const std::string text = c.toString().toStdString();
    EXPECT_NE(text.find("\nsponsorship_code_child : ABCDEF\ndhl : plannedShippingDateAndTime : null\n"
                        "shipmentTrackingNumber : WB1\n"), std::string::npos);
    EXPECT_NE(text.find("\ndevice_info : type : ios\ninfos : {model: X, diskSpaceInt: 64}\nphone_value : null\n"
                        "all_phone_values : []\n"), std::string::npos);
    EXPECT_NE(text.find("\naction_code : null\nsponsorship_code_parent : null\n"), std::string::npos);
    EXPECT_NE(text.find("\ntimeline : Timeline([1, 0, -2])\ndevice_state: null\nselected_payment: [Fixmundo, voucher]\n"
                        "pricing_factor: 0.8\nexpedition_mode: null\nblacklisted: true\nregistration_date : null\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(0, 16), "userID : null\nla");
    EXPECT_EQ(text.substr(text.size() - 15), "\nvoucher : null"); // no line feed at the end
}

TEST(SponsorshipForms, TextFormsEndWithALineFeed)
{
    EXPECT_EQ(twoUseCode().toString().toStdString(),
              "sponsorshipCodeID : sc-1\ncode : ABCDEF\nparentID : null\n"
              "children : [sponsorshipChildID : k1\nstate : 1\nconfirmation_date : 2024-01-02 00:00:00.000\n"
              "creation_date : null\n, sponsorshipChildID : k2\nstate : null\nconfirmation_date : null\n"
              "creation_date : null\n]\n"
              "max_children : null\namount_parent : null\namount_children : 5.0\ntype : null\ndetails : null\n"
              "start_date : null\nend_date : null\ncreation_date : null\n");
}

TEST(SalesPointForms, JsonAndTextForms)
{
    znt::PointDeVente p;
    p.pdvID = QStringLiteral("p1");
    p.streetnumber = 12;
    p.latitude = 50;
    p.openingHours = {znt::OpeningHour{znt::TimeOfDay{9, 5}, znt::TimeOfDay{18, 0}, 1},
                      znt::OpeningHour{std::nullopt, znt::TimeOfDay{5, 9}, std::nullopt}};
    p.closurePeriods = {znt::ClosurePeriod{DateTime::local(2024, 8, 1), std::nullopt, QStringLiteral("vacances")}};
    p.employees = {znt::Worker{std::nullopt, QStringLiteral("anna"), QStringLiteral("s3cret!"), {}, {}, {}}};
    znt::Contract k;
    k.contractID = QStringLiteral("S-202403-0001");
    k.virements = {znt::Virement{QStringLiteral("v1"), QStringLiteral("S-202403-0001"), 0, QStringLiteral("u1"), 150, 0,
                                 DateTime::local(2024, 3, 8), std::nullopt, DateTime::local(2024, 3, 5, 9, 0, 0, 123456)}};
    p.contracts = {k};
    p.contracts_expired = {k};

    const bj::object json = p.toJson();
    EXPECT_EQ(keys(json), "pdvID,name,street,streetnumber,postal_code,city,country,country_code,latitude,longitude,"
                          "language,email,openingHours,closurePeriods,invisible,coming_soon,action_codes,partner,"
                          "logo,position,voucher,pricing_factor,expedition,creation_date,");
    EXPECT_EQ(znt::json::toJson(json.at("streetnumber")), "12");
    EXPECT_EQ(znt::json::toJson(json.at("latitude")), "50.0");
    EXPECT_EQ(znt::json::toJson(json.at("openingHours")),
              R"([{"opens":"09:05:00","closes":"18:00:00","dayOfWeek":1},{"opens":null,"closes":"05:09:00","dayOfWeek":null}])");
    EXPECT_EQ(znt::json::toJson(json.at("closurePeriods")),
              R"([{"fromDate":"2024-08-01 00:00:00.000","toDate":"null","type":"vacances"}])");
    EXPECT_EQ(znt::json::toJson(json.at("action_codes")), "[]");
    EXPECT_EQ(znt::json::toJson(k.toJson()),
              R"({"contractID":"S-202403-0001","number":null,"fileURL":null,"employee":null,"customerID":null,)"
              R"("virements":[{"virementID":"v1","contractID":"S-202403-0001","type":0,"recipientID":"u1",)"
              R"("amount":150.0,"state":0,"to_do_date":"2024-03-08 00:00:00.000","done_date":"null",)"
              R"("creation_date":"2024-03-05 09:00:00.123456"}],"reconciliationFileURL":null,)"
              R"("original_contractID":null,"new_contractID":null,"creation_date":"null"})");

    EXPECT_EQ(p.employees[0].toString().toStdString(),
              "userID : null\nusername : anna\npdv : null\nlanguage : null\nlast_connection : null");
    EXPECT_EQ(p.openingHours[0].toString().toStdString(), "opens : TimeOfDay(09:05)\ncloses : TimeOfDay(18:00)\ndayOfWeek : 1");
    EXPECT_EQ(p.closurePeriods[0].toString().toStdString(), "fromDate : 2024-08-01 00:00:00.000\ntoDate : null\ntype : vacances");
    EXPECT_EQ(k.toString().toStdString(),
              "contractID : S-202403-0001\nnumber : null\nfileURL : null\nemployee : null\ncustomerID : null\n"
              "virements : [virementID : v1\ncontractID : S-202403-0001\ntype : 0\nrecipientID : u1\namount : 150.0\n"
              "state : 0\nto_do_date : 2024-03-08 00:00:00.000\ndone_date : null\ncreation_date : 2024-03-05 09:00:00.123456]\n"
              "reconciliationFileURL : null\noriginal_contractID: null\nnew_contractID: null\ncreation_date : null");

    const std::string text = p.toString().toStdString();
    EXPECT_EQ(text.find("s3cret!"), std::string::npos); // the password shows nowhere
    EXPECT_NE(text.find("\nstreetnumber : 12\n"), std::string::npos);
    EXPECT_NE(text.find("\nlatitude : 50.0\n"), std::string::npos);
    EXPECT_NE(text.find("\naction_codes : null\n"), std::string::npos);
    EXPECT_NE(text.find("\nemployees : [userID : null\nusername : anna\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              26 + 2 * 2 + 2 + 4 + 2 * (9 + 8)); // 27 lines, plus the lines of the nested records
}

} // namespace

#include "support/save_chain_case.h"

#include "json/json_value.h"
#include "standin/document_store.h"
#include "standin/sntp_server.h"
#include "standin/standin.h"
#include "support/image_bytes.h"
#include "support/standin_fixture.h"
#include "tradein/contract_number.h"
#include "tradein/qr_code.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

namespace testing_support {

namespace bj = boost::json;

namespace {

// A signature as the apps store it: dark strokes on a transparent picture.
QByteArray signaturePng()
{
    QImage image(300, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QPen(Qt::darkBlue, 4));
    p.drawLine(20, 90, 120, 30);
    p.drawLine(120, 30, 280, 80);
    p.end();
    return encodedImage(image);
}

} // namespace

QByteArray smallPdf(const QString& title, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page)
            writer.newPage();
        p.drawText(500, 500, title);
    }
    p.end();
    return bytes;
}

namespace full_case {

bj::object& customerIn(bj::object& tree) { return tree["fonaro"].as_object()["users"].as_object()[kUid.toStdString()].as_object(); }

QString seed(standin::Standin& standin, const std::function<void(bj::object&)>& change)
{
    standin.clearFaults();
    standin.sntp().setSilent(false);
    standin.section("documents") = bj::object();
    standin.section("storage") = bj::object();
    const QString oldPdfUrl = storeFile(standin, kOldPdf, smallPdf(kOld, 3), "application/pdf");
    const QString signatureUrl = storeFile(standin, QStringLiteral("signatures/") + kUid + QStringLiteral(".png"), signaturePng());
    bj::object tree = znt::json::parse(QByteArray(R"({
      "fonaro":{"users":{
        "Kq7uA2":{"userID":"Kq7uA2","language":"fr","firstname":"Jean","lastname":"Dupont","email":"jean@example.org",
                  "imei":"356656423184569","vorlen_name":"iPhone 12","device_info":{"type":"ios","infos":{"diskSpaceInt":"64"}},
                  "phone_value":109.5,"added_price":10.0,"qr_code_url":"https://pivra.example/qr/Kq7uA2",
                  "qr_code_png":"https://files.example/qrcode/earlier.png","signature":"SIGNATURE",
                  "timeline":[1,1,1,1,1,1,1,1,0],
                  "selected_payment":["Fixmundo","voucher"],"sponsorship_code_child":"code-alice",
                  "contractID":"S-202411-0007","donation":true},
        "Own1":{"userID":"Own1","language":"fr","firstname":"Alice","lastname":"Martin","email":"alice@example.org",
                "street":"Rue Haute","street_number":12,"city":"Namur","postal_code":5000,"country":"Belgique",
                "country_code":"be","iban":"BE68539007547034","sponsorship_code_parent":"code-alice"}},
        "sponsorship":{"sponsorship_codes":{
          "code-alice":{"sponsorshipCodeID":"code-alice","code":"ALICEX","parentID":"Own1","max_children":20,
                        "amount_parent":10,"amount_children":5,
                        "children":{"Kq7uA2":{"sponsorshipChildID":"Kq7uA2","state":0}}}}}},
      "ravelin":{"contracts_number_buyback":"S-202412-0041","pdv":{
        "pdv-namur":{"name":"Namur","contracts":{"S-202411-0007":{
          "contractID":"S-202411-0007","number":"S-202411-0007","fileURL":"OLDURL","employee":"lea","customerID":"Kq7uA2",
          "creation_date":"2024-11-20 10:00:00.000","virements":{
            "v-done":{"virementID":"v-done","contractID":"S-202411-0007","type":0,"recipientID":"Kq7uA2","amount":50.0,
                      "state":1,"to_do_date":"2024-11-23 10:00:00.000","done_date":"2024-11-22 16:00:00.000",
                      "creation_date":"2024-11-20 10:00:00.000"},
            "v-due":{"virementID":"v-due","contractID":"S-202411-0007","type":0,"recipientID":"Kq7uA2","amount":40.0,
                     "state":0,"to_do_date":"2024-11-23 10:00:00.000","creation_date":"2024-11-20 10:00:00.000"}}}}},
        "0000-dhl":{"name":"DHL"}}}})")).as_object();
    customerIn(tree)["signature"] = znt::json::str(signatureUrl);
    tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()]
        .as_object()["fileURL"] = znt::json::str(oldPdfUrl);
    if (change)
        change(tree);
    standin.section("database") = std::move(tree);
    standin.clearLog();
    return oldPdfUrl;
}

QStringList expectedRequests(const QString& ownCodeId, const QString& ownCode, const std::optional<QString>& contractQrImage)
{
    const QString upload = QStringLiteral("POST /upload/storage/v1/b/znt-demo.appspot.com/o");
    const QString mail = QStringLiteral("PATCH /v1/projects/znt-demo/databases/(default)/documents/mail/");
    const QString ownCodeRecord = "PATCH /fonaro/sponsorship/sponsorship_codes/" + ownCodeId + ".json";
    QStringList lines{
        "GET /zntools/contract_claims/Kq7uA2.json",                            // the customer's claim
        upload,                                                                // QR image
        "GET /fonaro/users/Kq7uA2/sponsorship_code_parent.json",               // own code: none stored
        "GET /fonaro/sponsorship/sponsorship_codes_list/" + ownCode + ".json", // a free one
        "PUT /fonaro/sponsorship/sponsorship_codes_list/" + ownCode + ".json",
        ownCodeRecord,
        "GET /fonaro/users/Kq7uA2/contractID.json",  // the customer's contract, as stored
        "GET /ravelin/pdv.json",                     // the older contract
    };
    if (contractQrImage)
        lines << "GET /v0/b/znt-demo.appspot.com/o/" + *contractQrImage << "GET /v0/b/znt-demo.appspot.com/o/signatures/Kq7uA2.png";
    lines << "GET /ravelin/contracts_number_buyback.json" // the number
          << "PUT /ravelin/contracts_number_buyback.json"
          << upload                                       // the contract
          << "GET /v0/b/znt-demo.appspot.com/o/" + kOldPdf // the older contract's PDF
          << upload                                       // its stamped copy
          << "PUT /zntools/contract_claims/Kq7uA2.json"   // the customer claimed
          << "GET /fonaro/users/Kq7uA2/contractID.json"   // his contract, still as read
          << "PATCH /.json" // records, filing, the customer's record and claim, at once
          << "DELETE /storage/v1/b/znt-demo.appspot.com/o/" + kOldPdf
          << ownCodeRecord                                // its limit
          << mail                                         // contract mail
          << mail                                         // voucher request
          << "GET /fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2.json" // the use, not yet confirmed
          << "GET /fonaro/users/Own1.json"                // the code's owner
          << "GET /fonaro/sponsorship/sponsorship_codes/code-alice.json"
          << "PATCH /fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2.json"
          << mail; // referrer news
    return lines;
}

} // namespace full_case

QStringList requestLines(const standin::Standin& standin)
{
    const QString mail = QStringLiteral("/documents/mail/");
    QStringList out;
    for (const standin::LoggedRequest& r : standin.log()) {
        if (r.path == QLatin1String("/token") || r.path.startsWith(QStringLiteral("/v1/accounts"))
            || r.path == QLatin1String("/v1/token"))
            continue;
        QString line = QString::fromLatin1(r.method) + u' ' + r.path;
        if (line.contains(mail))
            line = line.section(mail, 0, 0) + mail;
        out << line;
    }
    return out;
}

znt::SaveChain::DocumentMaker numberedSmallDocument()
{
    return [](znt::Customer c, std::optional<QString>, znt::DateTime now) -> QCoro::Task<std::optional<znt::ContractDocument>> {
        const std::optional<QString> number = co_await znt::contractNumberFor(c, now);
        if (!number)
            co_return std::nullopt;
        znt::ContractDocument document;
        document.number = *number;
        document.pdf = smallPdf(*number, 1);
        co_return document;
    };
}

QStringList mailTexts(standin::Standin& standin)
{
    QStringList out;
    for (const bj::value& doc : standin.documents().documents("mail")) {
        const QString id = znt::json::toQString(doc.at("name").as_string()).section(u'/', -1);
        const auto fields = standin.documents().plainFields("mail", id);
        const bj::object& message = fields->at("message").as_object();
        out << znt::json::toQString(message.at("subject").as_string()) + u'\n'
                + znt::json::toQString(message.contains("html") ? message.at("html").as_string() : message.at("text").as_string());
    }
    return out;
}

void RecordingUi::showQrDialog(const std::optional<znt::QrModules>& code)
{
    qrOpen = true;
    qrHadCode = code.has_value();
}

QCoro::Task<bool> RecordingUi::replacePaidContract(znt::Contract older)
{
    paidContractsAsked << older.contractID.value_or(QString());
    if (paidContractPause.count() > 0)
        co_await QCoro::sleepFor(paidContractPause);
    co_return replacePaidContracts;
}

void RecordingUi::setProgressStep(std::optional<int> s)
{
    if (steps.isEmpty() || steps.back() != s)
        steps << s;
    step = s;
    if (s && onStep)
        onStep(*s);
}

} // namespace testing_support

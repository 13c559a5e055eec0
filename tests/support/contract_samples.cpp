#include "support/contract_samples.h"

namespace testing_support {

znt::CompanyIdentity sampleCompany()
{
    return {QStringLiteral("Velmora SRL"), QStringLiteral("Rue de l'Exemple 1"), QStringLiteral("1000"), QStringLiteral("Bruxelles"),
            QStringLiteral("BE0123456789"), QStringLiteral("contact@velmora.example"), QStringLiteral("Bruxelles"),
            QStringLiteral("www.brand.example")};
}

znt::Customer sampleContractCustomer(const char* language)
{
    znt::Customer c;
    c.userID = QStringLiteral("Lea7qDemoCustomer0000000001");
    c.language = QString::fromLatin1(language);
    c.firstname = QStringLiteral("Léa");
    c.lastname = QStringLiteral("Dubois");
    c.street = QStringLiteral("Rue des Tanneurs");
    c.street_number = 12;
    c.postal_code = 1000;
    c.city = QStringLiteral("Bruxelles");
    c.country = QStringLiteral("Belgique");
    c.country_code = QStringLiteral("BE");
    c.phone_prefix = QStringLiteral("Belgique | +32");
    c.phone = QStringLiteral("478112233");
    c.email = QStringLiteral("lea.dubois@example.com");
    c.voucher = 1;
    c.iban = QStringLiteral("BE71096123456769");
    c.device_info = znt::DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{{QStringLiteral("model"), QStringLiteral("iPhone13,2")},
                                                                                                {QStringLiteral("diskSpaceInt"), QStringLiteral("128")}}};
    c.vorlen_name = QStringLiteral("Apple iPhone 12");
    c.imei = QStringLiteral("353322114455661");
    c.value_screen = 3;
    c.value_border = 1;
    c.value_photo_1 = 2;
    c.value_photo_2 = 1;
    c.timeline = znt::Timeline{boost::json::array{1, 1, 1, 1, 1, 1, 1, 1, 0}, std::nullopt, std::nullopt};
    c.phone_value = 185;
    c.checkbox_comm = false;
    c.qr_code_png = QStringLiteral("https://storage.example/qrcode/u1.png");
    c.signature = QStringLiteral("https://storage.example/signature/u1.png");
    return c;
}

} // namespace testing_support

// Draws the files of the demo: the shipment labels of the parcel trade-ins, the PDFs of the
// sales points' contracts, the signatures of the parcel customers and the QR image an earlier
// trade-in stored for Léa, stored in the stand-in's file storage (the "storage" member of
// demo/data.json, objects "labels/<waybill>.pdf", "contracts/<sales point>/<id>.pdf",
// "signatures/<userID>.png" and "qrcode/<userID>-<IMEI>.png" of the demo bucket), the demo's
// published build ("builds/ZNT-Tools-<version>.zip", what zntools/app_version names and the
// drawer's update button downloads), and the device photos an operator attaches in the demo
// (demo/photos/).
// Each object keeps the download token data.json gives it (the demo's addresses carry it); a new
// object gets a new random one. Only the "storage" member of data.json is rewritten; the rest of the file is kept as it is.
// A PDF holds the time it was written, so a run rewrites every stored PDF: commit only the
// objects that changed (put the others' lines back as they were).
// Build and run once (Qt 6 development files):
//   g++ -std=c++20 -fPIC scripts/make_demo_files.cpp $(pkg-config --cflags --libs Qt6Gui libqrencode) -o /tmp/make_demo_files
//   QT_QPA_PLATFORM=offscreen /tmp/make_demo_files .
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdio>
#include <qrencode.h>

namespace {

struct Label {
    const char* waybill;
    const char* package;
    const char* name;
    const char* street;
    const char* town;
    const char* country;
};

// The demo customers who have a label (demo/data.json, fonaro/dhl and fonaro/users).
const Label kLabels[] = {
    {"3873267230", "JD014600006281234567", "Léa Dubois", "Rue des Tanneurs 12", "1000 Bruxelles", "Belgique"},
    {"5502143398", "JD014600006287654321", "Joris Janssens", "Meir 45", "2000 Antwerpen", "België"},
    {"2255118800", "JD014600006280011223", "Noah Martin", "Rue Saint-Gilles 8", "4000 Liège", "Belgique"},
    {"6622019384", "JD014600006284433221", "Daan Wouters", "Korenmarkt 3", "9000 Gent", "België"},
};

// The contracts of demo/data.json (ravelin/pdv) whose PDF is stored; S-202403-0003 is left
// out on purpose (its download fails in the demo).
struct ContractFile {
    const char* pdv;
    const char* id;
    const char* customer;
    const char* device;
    const char* imei;
    const char* amount;
    const char* date;
};

const ContractFile kContracts[] = {
    {"0000-dhl", "S-202403-0001", "Sophie Lambert", "Apple iPhone 13 · 128 Go", "353322119876549", "410,00 €", "01/03/2024"},
    {"0000-dhl", "S-202402-0012", "Sophie Lambert", "Apple iPhone 13 · 128 Go", "353322119876549", "410,00 €", "27/02/2024"},
    {"pdv-liege", "SD-202403-0002", "Thomas Peeters", "Samsung Galaxy S21 · 64 Go", "352094081234566", "don", "02/03/2024"},
    {"pdv-liege", "S-202311-0031", "Arthur Jacobs", "Apple iPhone 11 · 64 Go", "353322778899006", "150,00 €", "28/11/2023"},
    {"pdv-gent", "S-202402-0009", "Marie Claes", "Apple iPhone SE · 32 Go", "353322990011224", "95,00 €", "19/02/2024"},
    {"pdv-gent", "S-202403-0005", "Hugo Lefèvre", "Samsung Galaxy A54", "352094334455661", "180,00 €", "05/03/2024"},
    {"pdv-gent", "S-202402-0004", "Inès Maes", "Apple iPhone 12 Pro · 256 Go", "356789556677886", "365,00 €", "08/02/2024"},
    {"pdv-gent", "S-202401-0015", "Client supprimé", "Apple iPhone XR · 64 Go", "354411223344558", "200,00 €", "22/01/2024"},
    // Léa's earlier trade-in at Namur, which her parcel trade-in replaces.
    {"pdv-namur", "S-202402-0031", "Léa Dubois", "Apple iPhone 8 · 64 Go", "353322118901231", "185,00 €", "14/02/2024"},
};

// The parcel customers who signed in the consumer app (their records' "signature").
const char* const kSigners[] = {"Lea7qDemoCustomer0000000001", "Joris4DemoCustomer000000002", "Emma9DemoCustomer0000000003",
                                "TestDemoDevice00000000000004", "Noah2DemoCustomer0000000005", "Daan3DemoCustomer0000000019"};

// The QR images stored by earlier trade-ins: the object's name and the code's data (the
// customer's "qr_code_url").
struct QrFile {
    const char* object;
    const char* data;
};
const QrFile kQrImages[] = {
    {"qrcode/Lea7qDemoCustomer0000000001-353322114455661.png", "https://app.example/u/Lea7qDemoCustomer0000000001"},
};

const char* kBucket = "znt-demo.appspot.com";

// The version the demo publishes (zntools/app_version and the update feed of demo/data.json).
const char* kPublishedVersion = "1.1.0";

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The demo's published build: a zip archive holding one text file, stored uncompressed, with a
// fixed date so that every run writes the same bytes.
QByteArray buildZip()
{
    const QByteArray name = "LISEZMOI.txt";
    const QByteArray content = QByteArrayLiteral("ZNT Tools ") + kPublishedVersion
        + " (démo)\nCe fichier tient lieu de la version publiée : la démo ne livre aucun programme.\n";
    const quint32 crc = crc32(content);
    QByteArray zip;
    auto u16 = [&](quint32 v) { zip += char(v & 0xFF); zip += char((v >> 8) & 0xFF); };
    auto u32 = [&](quint32 v) { u16(v & 0xFFFF); u16(v >> 16); };
    const quint32 dosTime = 9u << 11, dosDate = ((2024u - 1980u) << 9) | (3u << 5) | 5u; // 2024-03-05 09:00
    // Local file header, then the data.
    u32(0x04034b50); u16(10); u16(0x0800); u16(0); u16(dosTime); u16(dosDate);
    u32(crc); u32(quint32(content.size())); u32(quint32(content.size())); u16(quint32(name.size())); u16(0);
    zip += name;
    zip += content;
    // Central directory with its one entry, then its end.
    const quint32 directory = quint32(zip.size());
    u32(0x02014b50); u16(20); u16(10); u16(0x0800); u16(0); u16(dosTime); u16(dosDate);
    u32(crc); u32(quint32(content.size())); u32(quint32(content.size())); u16(quint32(name.size()));
    u16(0); u16(0); u16(0); u16(0); u32(0); u32(0);
    zip += name;
    const quint32 directorySize = quint32(zip.size()) - directory;
    u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(directorySize); u32(directory); u16(0);
    return zip;
}

QString family;

QFont font(int px, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Bars of a plausible barcode for the digits (narrow and wide bars, our own pattern).
void barcode(QPainter& p, QRectF box, const QString& digits)
{
    QList<int> widths{2, 1, 2, 1};
    for (QChar c : digits) {
        const int d = c.digitValue();
        for (int i = 0; i < 4; ++i)
            widths << ((d >> i) & 1 ? 3 : 1) << 1 + (d + i) % 2;
    }
    widths << 2 << 1 << 1;
    int total = 0;
    for (int w : widths)
        total += w;
    const double unit = box.width() / total;
    double x = box.left();
    for (int i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            p.fillRect(QRectF(x, box.top(), widths[i] * unit, box.height()), Qt::black);
        x += widths[i] * unit;
    }
}

QString grouped(const QString& waybill)
{
    return waybill.left(2) + QLatin1Char(' ') + waybill.mid(2, 4) + QLatin1Char(' ') + waybill.mid(6);
}

QByteArray labelPdf(const Label& l)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    pdf.setPageSize(QPageSize(QSizeF(101.6, 152.4), QPageSize::Millimeter)); // 4 × 6 in, a parcel label
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(144);
    pdf.setTitle(QStringLiteral("Label %1").arg(QString::fromLatin1(l.waybill)));
    pdf.setCreator(QStringLiteral("ZNT Tools demo"));
    QPainter p(&pdf);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = pdf.width(), h = pdf.height();
    const double m = 16;
    p.fillRect(QRectF(0, 0, w, 70), QColor(0xFF, 0xCC, 0x00));
    p.setPen(QColor(0xC8, 0x10, 0x2E));
    p.setFont(font(34, true));
    p.drawText(QRectF(m, 0, w - 2 * m, 70), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("EXPRESS"));
    p.setFont(font(16, true));
    p.drawText(QRectF(m, 0, w - 2 * m, 70), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("WORLDWIDE\nparcel"));

    p.setPen(Qt::black);
    auto block = [&](double top, const QString& caption, const QStringList& lines) {
        p.setFont(font(11, true));
        p.drawText(QRectF(m, top, w - 2 * m, 16), caption);
        p.setFont(font(15));
        p.drawText(QRectF(m, top + 18, w - 2 * m, 90), lines.join(QLatin1Char('\n')));
        p.drawLine(QPointF(m, top + 104), QPointF(w - m, top + 104));
    };
    block(84, QStringLiteral("FROM"),
          {QString::fromUtf8(l.name), QString::fromUtf8(l.street), QString::fromUtf8(l.town), QString::fromUtf8(l.country)});
    block(200, QStringLiteral("TO"),
          {QStringLiteral("Velmora SRL - Reprises"), QStringLiteral("Rue de l'Exemple 1"), QStringLiteral("1000 Bruxelles"),
           QStringLiteral("Belgique")});

    p.setFont(font(13, true));
    p.drawText(QRectF(m, 318, w - 2 * m, 20), QStringLiteral("WAYBILL ") + grouped(QString::fromLatin1(l.waybill)));
    barcode(p, QRectF(m, 344, w - 2 * m, 110), QString::fromLatin1(l.waybill));
    p.setFont(font(12));
    p.drawText(QRectF(m, 458, w - 2 * m, 18), Qt::AlignHCenter, QStringLiteral("(2L)BE1000+48000000"));
    p.drawLine(QPointF(m, 484), QPointF(w - m, 484));

    p.setFont(font(11, true));
    p.drawText(QRectF(m, 494, w - 2 * m, 16), QStringLiteral("PIECE ID"));
    p.setFont(font(13));
    p.drawText(QRectF(m, 512, w - 2 * m, 20), QString::fromLatin1(l.package));
    barcode(p, QRectF(m, 538, w - 2 * m, 80), QString::fromLatin1(l.package).mid(2));
    p.setFont(font(11));
    p.drawText(QRectF(m, h - 40, w - 2 * m, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("1/1  ·  0.5 kg  ·  Smartphone (reprise)"));
    p.end();
    return bytes;
}

// A one-page buy-back contract: heading, parties, device, amount and signature boxes.
QByteArray contractPdf(const ContractFile& c)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(72);
    pdf.setTitle(QStringLiteral("Contrat %1").arg(QString::fromLatin1(c.id)));
    pdf.setCreator(QStringLiteral("ZNT Tools demo"));
    QPainter p(&pdf);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = pdf.width();
    const double m = 56;
    p.fillRect(QRectF(0, 0, w, 90), QColor(0x15, 0x65, 0xC0));
    p.setPen(Qt::white);
    p.setFont(font(24, true));
    p.drawText(QRectF(m, 0, w - 2 * m, 90), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Contrat de rachat"));
    p.setFont(font(16, true));
    p.drawText(QRectF(m, 0, w - 2 * m, 90), Qt::AlignVCenter | Qt::AlignRight, QString::fromLatin1(c.id));
    p.setPen(Qt::black);
    double y = 130;
    auto line = [&](const QString& caption, const QString& value) {
        p.setFont(font(11, true));
        p.drawText(QRectF(m, y, 170, 20), caption);
        p.setFont(font(13));
        p.drawText(QRectF(m + 170, y, w - 2 * m - 170, 20), value);
        y += 30;
    };
    line(QStringLiteral("Acheteur"), QStringLiteral("Velmora SRL, Rue de l'Exemple 1, 1000 Bruxelles"));
    line(QStringLiteral("Vendeur"), QString::fromUtf8(c.customer));
    line(QStringLiteral("Appareil"), QString::fromUtf8(c.device));
    line(QStringLiteral("IMEI"), QString::fromLatin1(c.imei));
    line(QStringLiteral("Prix de rachat"), QString::fromUtf8(c.amount));
    line(QStringLiteral("Date"), QString::fromLatin1(c.date));
    y += 20;
    p.setFont(font(11));
    p.drawText(QRectF(m, y, w - 2 * m, 160), Qt::TextWordWrap,
               QStringLiteral("Le vendeur cède à l'acheteur l'appareil décrit ci-dessus, dont il déclare être le "
                              "propriétaire, au prix indiqué. Le paiement est effectué par virement ou par bon "
                              "d'achat selon le choix du vendeur. Document de démonstration, sans valeur."));
    y += 190;
    for (int i = 0; i < 2; ++i) {
        const QRectF box(m + i * (w - 2 * m) / 2 + (i ? 10 : 0), y, (w - 2 * m) / 2 - 10, 110);
        p.drawRect(box);
        p.setFont(font(10, true));
        p.drawText(box.adjusted(8, 6, -8, -6), i ? QStringLiteral("Signature du vendeur") : QStringLiteral("Pour Velmora"));
    }
    p.end();
    return bytes;
}

// A QR code as a trade-in stores it: black modules on a transparent ground, 840 pixels wide
// (280 points at 3 pixels a point).
QByteArray qrPng(const char* data)
{
    QRcode* code = QRcode_encodeString(data, 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int side = 840;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const double module = double(side) / code->width;
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.drawRect(QRectF(x * module, y * module, module, module));
    p.end();
    QRcode_free(code);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A device photo: a phone on a table, seen from the front or the back, sometimes cracked.
// A signature as the consumer app stores it: a dark stroke on a transparent ground, different
// for each customer.
QByteArray signaturePng(int index)
{
    QImage image(480, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(quint32(1000 + index));
    QPainterPath path(QPointF(30, 150 + random.bounded(40)));
    for (double x = 30; x < 420;) {
        const double step = 40 + random.bounded(50);
        path.cubicTo(QPointF(x + step * 0.3, 40 + random.bounded(60)), QPointF(x + step * 0.7, 200 - random.bounded(60)),
                     QPointF(x + step, 90 + random.bounded(70)));
        x += step;
    }
    p.setPen(QPen(QColor(0x20, 0x20, 0x30), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage photo(int index)
{
    QRandomGenerator random(quint32(1000 + index));
    QImage img(720, 540, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient table(0, 0, 0, img.height());
    table.setColorAt(0, QColor(0xC9, 0xB6, 0x9C));
    table.setColorAt(1, QColor(0x8E, 0x74, 0x56));
    p.fillRect(img.rect(), table);
    for (int i = 0; i < 40; ++i) { // the grain of the wood
        p.setPen(QPen(QColor(0x7A, 0x60, 0x44, 40), 2));
        const int y = random.bounded(img.height());
        p.drawLine(0, y, img.width(), y + random.bounded(-20, 20));
    }
    p.translate(img.width() / 2.0, img.height() / 2.0);
    p.rotate(random.bounded(-18, 18));
    const QRectF body(-110, -220, 220, 440);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(body.translated(10, 12), 32, 32);
    const bool back = index % 2 == 1;
    const QColor shell = QColor::fromHsv(random.bounded(360), back ? 90 : 20, back ? 170 : 45);
    p.setBrush(shell);
    p.drawRoundedRect(body, 32, 32);
    if (back) {
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawRoundedRect(QRectF(-90, -200, 90, 90), 20, 20);
        p.setBrush(QColor(0x44, 0x55, 0x66));
        p.drawEllipse(QPointF(-66, -176), 18, 18);
        p.drawEllipse(QPointF(-66, -134), 18, 18);
        p.drawEllipse(QPointF(-24, -155), 14, 14);
    } else {
        QLinearGradient glass(0, -200, 0, 200);
        glass.setColorAt(0, QColor(0x1B, 0x26, 0x3B));
        glass.setColorAt(1, QColor(0x0B, 0x10, 0x1A));
        p.setBrush(glass);
        p.drawRoundedRect(body.adjusted(10, 10, -10, -10), 24, 24);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(-36, -204, 72, 18), 9, 9);
    }
    if (index % 3 == 0) { // a cracked screen or back
        p.setPen(QPen(QColor(255, 255, 255, 190), 2));
        const QPointF centre(random.bounded(-60, 60), random.bounded(-120, 120));
        for (int i = 0; i < 9; ++i) {
            QPainterPath crack(centre);
            QPointF at = centre;
            const double angle = i * 40.0 + random.bounded(30);
            for (int step = 0; step < 5; ++step) {
                at += QPointF(std::cos(qDegreesToRadians(angle + random.bounded(-25, 25))) * 28,
                              std::sin(qDegreesToRadians(angle + random.bounded(-25, 25))) * 28);
                crack.lineTo(at);
            }
            p.setBrush(Qt::NoBrush);
            p.drawPath(crack);
        }
    }
    p.resetTransform();
    p.setPen(QColor(255, 255, 255, 220));
    p.setFont(font(18, true));
    p.drawText(QRectF(16, img.height() - 40, 300, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Photo %1 · %2").arg(index, 2, 10, QLatin1Char('0')).arg(back ? "dos" : "face"));
    p.end();
    return img;
}

// The span [start, end) of the value of the top-level member `key` in the JSON text, if any.
std::optional<std::pair<qsizetype, qsizetype>> topLevelValue(const QByteArray& text, const QByteArray& key)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            if (depth != 1 || text.mid(start + 1, i - start - 1) != key)
                continue;
            qsizetype v = i + 1;
            while (v < text.size() && (text[v] == ' ' || text[v] == ':' || text[v] == '\n' || text[v] == '\r' || text[v] == '\t'))
                ++v;
            qsizetype e = v;
            int inner = 0;
            for (; e < text.size(); ++e) {
                const char d = text[e];
                if (d == '"') {
                    for (++e; e < text.size() && text[e] != '"'; ++e)
                        if (text[e] == '\\')
                            ++e;
                } else if (d == '{' || d == '[') {
                    ++inner;
                } else if (d == '}' || d == ']') {
                    if (inner == 0)
                        break;
                    if (--inner == 0) {
                        ++e;
                        break;
                    }
                } else if (d == ',' && inner == 0) {
                    break;
                }
            }
            while (e > v && (text[e - 1] == ' ' || text[e - 1] == '\n'))
                --e;
            return std::pair{v, e};
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int id = QFontDatabase::addApplicationFont(root + QStringLiteral("/assets/fonts/Lato-Regular.ttf"));
    QFontDatabase::addApplicationFont(root + QStringLiteral("/assets/fonts/Lato-Bold.ttf"));
    family = QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("Sans"));

    QDir(root).mkpath(QStringLiteral("demo/photos"));
    for (int i = 1; i <= 12; ++i) {
        const QString path = root + QStringLiteral("/demo/photos/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        if (!photo(i).save(path, "JPG", 82)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    const QString dataPath = root + QStringLiteral("/demo/data.json");
    QFile data(dataPath);
    if (!data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(dataPath));
        return 1;
    }
    QByteArray text = data.readAll();
    data.close();
    // The objects' download tokens, which the demo's stored addresses carry: each object keeps
    // the one it has, a new object gets a new random one.
    const QJsonObject stored = QJsonDocument::fromJson(text).object().value(QStringLiteral("storage")).toObject()
                                   .value(QString::fromLatin1(kBucket)).toObject();
    auto tokenOf = [&](const QByteArray& name) {
        const QString kept = stored.value(QString::fromUtf8(name)).toObject().value(QStringLiteral("metadata")).toObject()
                                 .value(QStringLiteral("firebaseStorageDownloadTokens")).toString();
        return (kept.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : kept).toUtf8();
    };

    QByteArray storage = QByteArrayLiteral("{\n    \"") + kBucket + "\": {";
    bool first = true;
    // One stored object of the bucket.
    auto add = [&](const QByteArray& name, const char* contentType, const QByteArray& bytes) {
        storage += first ? "\n" : ",\n";
        first = false;
        storage += QByteArrayLiteral("      \"") + name + "\": {\n"
            "        \"contentType\": \"" + contentType + "\",\n"
            "        \"generation\": 1709629629000000,\n"
            "        \"updated\": \"2024-03-05T09:07:09.000Z\",\n"
            "        \"metadata\": {\"firebaseStorageDownloadTokens\": \"" + tokenOf(name) + "\"},\n"
            "        \"data\": \"" + bytes.toBase64() + "\"\n"
            "      }";
    };
    for (const Label& l : kLabels)
        add(QByteArrayLiteral("labels/") + l.waybill + ".pdf", "application/pdf", labelPdf(l));
    for (const ContractFile& c : kContracts)
        add(QByteArrayLiteral("contracts/") + c.pdv + "/" + c.id + ".pdf", "application/pdf", contractPdf(c));
    for (int i = 0; i < int(std::size(kSigners)); ++i)
        add(QByteArrayLiteral("signatures/") + kSigners[i] + ".png", "image/png", signaturePng(i));
    for (const QrFile& q : kQrImages) {
        const QByteArray png = qrPng(q.data);
        if (png.isEmpty()) {
            std::fprintf(stderr, "cannot draw the QR code of %s\n", q.data);
            return 1;
        }
        add(q.object, "image/png", png);
    }
    add(QByteArrayLiteral("builds/ZNT-Tools-") + kPublishedVersion + ".zip", "application/zip", buildZip());
    storage += "\n    }\n  }";

    if (const auto span = topLevelValue(text, "storage")) {
        text.replace(span->first, span->second - span->first, storage);
    } else {
        const qsizetype end = text.lastIndexOf('}');
        qsizetype before = end;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\n'))
            --before;
        text.replace(before, end - before, QByteArrayLiteral(",\n  \"storage\": ") + storage + "\n");
    }
    if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate) || data.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(dataPath));
        return 1;
    }
    std::printf("%d labels, %d contracts, %d signatures, %d QR images and the %s build in %s, 12 photos in %s/demo/photos\n",
                int(std::size(kLabels)), int(std::size(kContracts)), int(std::size(kSigners)), int(std::size(kQrImages)),
                kPublishedVersion, qPrintable(dataPath), qPrintable(root));
    return 0;
}

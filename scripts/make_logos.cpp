// Draws assets/Logo/logo.png, assets/Logo/logo_pivra.png, assets/Icones/dhl.png,
// assets/Logo/logo_znt_full.png, assets/Logo/logo_pivra_full.png and
// assets/Icones/signature_company_transparent.png (our own artwork: the application logo, the
// trade-in group's badge, a parcel box, the company and brand logos with their names as the
// contract prints them, and the company's signature on a transparent ground).
// Build and run once (Qt 6 development files, Debian's fonts-lato):
//   g++ -std=c++20 -fPIC scripts/make_logos.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_logos
//   QT_QPA_PLATFORM=offscreen /tmp/make_logos assets
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QFont>
#include <QFontDatabase>
#include <QPainterPath>
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/lato/Lato-Black.ttf");
    QString fam = QFontDatabase::applicationFontFamilies(id).value(0);
    QString out = argv[1];
    auto text = [&](QPainter& p, QRect r, QString t, int px, QColor c) {
        QFont f(fam); f.setPixelSize(px); f.setWeight(QFont::Black); p.setFont(f); p.setPen(c);
        p.drawText(r, Qt::AlignCenter, t);
    };
    { QImage img(256,256,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen); p.setBrush(QColor(0x15,0x65,0xC0)); p.drawRoundedRect(QRectF(8,8,240,240),48,48);
      p.setBrush(QColor(0x32,0xD0,0xA0)); p.drawRoundedRect(QRectF(40,180,176,14),7,7);
      text(p, QRect(0,40,256,140), "ZNT", 96, Qt::white); p.end(); img.save(out+"/Logo/logo.png"); }
    { QImage img(128,128,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen); p.setBrush(QColor(0x32,0xD0,0xA0)); p.drawEllipse(QRectF(4,4,120,120));
      text(p, QRect(0,0,128,128), "P", 84, Qt::white); p.end(); img.save(out+"/Logo/logo_pivra.png"); }
    { QImage img(128,128,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      QPolygonF top{QPointF(64,14),QPointF(116,38),QPointF(64,62),QPointF(12,38)};
      QPolygonF left{QPointF(12,38),QPointF(64,62),QPointF(64,118),QPointF(12,94)};
      QPolygonF right{QPointF(64,62),QPointF(116,38),QPointF(116,94),QPointF(64,118)};
      p.setPen(QPen(QColor(0x6D,0x4C,0x2F),3,Qt::SolidLine,Qt::RoundCap,Qt::RoundJoin));
      p.setBrush(QColor(0xE8,0xB9,0x6A)); p.drawPolygon(top);
      p.setBrush(QColor(0xD0,0x9A,0x4E)); p.drawPolygon(left);
      p.setBrush(QColor(0xB9,0x83,0x3C)); p.drawPolygon(right);
      p.setPen(QPen(QColor(0xF5,0xE6,0xC8),8,Qt::SolidLine,Qt::FlatCap)); p.drawLine(QPointF(38,26),QPointF(90,50)); p.drawLine(QPointF(90,50),QPointF(90,76));
      p.end(); img.save(out+"/Icones/dhl.png"); }
    // Company logo of the contract: the badge above the name.
    { QImage img(320,320,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen); p.setBrush(QColor(0x15,0x65,0xC0)); p.drawRoundedRect(QRectF(70,10,180,180),36,36);
      p.setBrush(QColor(0x32,0xD0,0xA0)); p.drawRoundedRect(QRectF(100,146,120,10),5,5);
      text(p, QRect(70,24,180,120), "ZNT", 72, Qt::white);
      text(p, QRect(0,200,320,110), "VELMORA", 52, QColor(0x15,0x65,0xC0)); p.end(); img.save(out+"/Logo/logo_znt_full.png"); }
    // Brand logo of the contract: the trade-in badge above the brand's name.
    { QImage img(280,280,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen); p.setBrush(QColor(0x32,0xD0,0xA0)); p.drawEllipse(QRectF(60,4,160,160));
      text(p, QRect(60,4,160,160), "P", 110, Qt::white);
      text(p, QRect(0,170,280,100), "pivra", 76, QColor(0x4D,0x81,0x7A)); p.end(); img.save(out+"/Logo/logo_pivra_full.png"); }
    // The company's signature: a hand-drawn-looking stroke in dark blue ink, transparent around it.
    { QImage img(500,200,QImage::Format_ARGB32); img.fill(Qt::transparent); QPainter p(&img); p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path(QPointF(30,140));
      path.cubicTo(QPointF(60,20), QPointF(110,20), QPointF(95,130));
      path.cubicTo(QPointF(90,175), QPointF(140,60), QPointF(175,70));
      path.cubicTo(QPointF(205,80), QPointF(170,150), QPointF(215,120));
      path.cubicTo(QPointF(250,95), QPointF(265,60), QPointF(290,95));
      path.cubicTo(QPointF(310,125), QPointF(335,50), QPointF(365,85));
      path.cubicTo(QPointF(390,115), QPointF(420,70), QPointF(470,60));
      p.setPen(QPen(QColor(0x1A,0x23,0x7E),7,Qt::SolidLine,Qt::RoundCap,Qt::RoundJoin)); p.setBrush(Qt::NoBrush); p.drawPath(path);
      p.setPen(QPen(QColor(0x1A,0x23,0x7E),5,Qt::SolidLine,Qt::RoundCap)); p.drawLine(QPointF(60,165),QPointF(430,150));
      p.end(); img.save(out+"/Icones/signature_company_transparent.png"); }
}

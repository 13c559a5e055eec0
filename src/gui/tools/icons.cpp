#include "gui/tools/icons.h"

#include "gui/tools/app_fonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace znt::gui {

namespace {

// Draws on a 24 x 24 grid.
void draw(QPainter& p, IconName name, const QColor& c)
{
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto arrowHead = [&](QPointF tip, QPointF a, QPointF b) {
        p.setBrush(c);
        p.drawPolygon(QPolygonF{tip, a, b});
        p.setBrush(Qt::NoBrush);
    };
    switch (name) {
    case IconName::Refresh:
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        arrowHead(QPointF(20, 3), QPointF(20, 10), QPointF(13.5, 8));
        break;
    case IconName::ExitToApp:
        p.drawPolyline(QPolygonF{QPointF(14, 4), QPointF(4, 4), QPointF(4, 20), QPointF(14, 20)});
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF{QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)});
        break;
    case IconName::SupervisedUserCircle:
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawEllipse(QRectF(6.5, 7, 4, 4));
        p.drawEllipse(QRectF(13, 8, 3.5, 3.5));
        p.drawArc(QRectF(4.5, 12.5, 8, 7), 0, 180 * 16);
        p.drawArc(QRectF(12, 13, 6, 5), 0, 180 * 16);
        break;
    case IconName::HistoryEdu:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    case IconName::Store:
        p.drawPolyline(QPolygonF{QPointF(3, 9), QPointF(5, 4), QPointF(19, 4), QPointF(21, 9), QPointF(3, 9)});
        p.drawPolyline(QPolygonF{QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)});
        p.drawRect(QRectF(9, 14, 6, 6));
        break;
    case IconName::SyncAlt:
        p.drawLine(QPointF(4, 8), QPointF(20, 8));
        p.drawPolyline(QPolygonF{QPointF(16, 4), QPointF(20, 8), QPointF(16, 12)});
        p.drawLine(QPointF(4, 16), QPointF(20, 16));
        p.drawPolyline(QPolygonF{QPointF(8, 12), QPointF(4, 16), QPointF(8, 20)});
        break;
    case IconName::Insights:
        p.drawPolyline(QPolygonF{QPointF(3, 18), QPointF(9, 11), QPointF(13, 15), QPointF(21, 6)});
        p.setBrush(c);
        for (QPointF pt : {QPointF(9, 11), QPointF(13, 15), QPointF(21, 6)})
            p.drawEllipse(pt, 1.6, 1.6);
        break;
    case IconName::Mail:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(3.5, 7), QPointF(12, 13.5), QPointF(20.5, 7)});
        break;
    case IconName::Key:
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(17, 12), QPointF(17, 16));
        p.drawLine(QPointF(20, 12), QPointF(20, 15));
        break;
    case IconName::Eye:
    case IconName::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (name == IconName::EyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case IconName::ExpandMore:
        p.drawPolyline(QPolygonF{QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)});
        break;
    case IconName::ExpandLess:
        p.drawPolyline(QPolygonF{QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)});
        break;
    case IconName::Person:
    case IconName::PersonAdd:
    case IconName::PersonOff:
        p.drawEllipse(QRectF(7, 3, 8, 8));
        p.drawArc(QRectF(3, 13, 16, 14), 0, 180 * 16);
        if (name == IconName::PersonAdd) {
            p.drawLine(QPointF(19, 5), QPointF(19, 11));
            p.drawLine(QPointF(16, 8), QPointF(22, 8));
        } else if (name == IconName::PersonOff) {
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        }
        break;
    case IconName::AccountTree:
        p.drawRect(QRectF(3, 3, 6, 5));
        p.drawRect(QRectF(15, 10, 6, 5));
        p.drawRect(QRectF(15, 17, 6, 5));
        p.drawPolyline(QPolygonF{QPointF(6, 8), QPointF(6, 19.5), QPointF(15, 19.5)});
        p.drawLine(QPointF(6, 12.5), QPointF(15, 12.5));
        break;
    case IconName::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(15, 6));
        p.drawPolyline(QPolygonF{QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)});
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case IconName::MoreVert:
        p.setBrush(c);
        for (double y : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(12, y), 1.8, 1.8);
        break;
    case IconName::AddCircle:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 6, 6);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case IconName::Search:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        break;
    case IconName::Check:
        p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 6.5)});
        break;
    case IconName::AttachFile: {
        QPainterPath clip;
        clip.moveTo(16.5, 7);
        clip.lineTo(16.5, 17);
        clip.arcTo(QRectF(7.5, 13, 9, 9), 0, -180);
        clip.lineTo(7.5, 5.5);
        clip.arcTo(QRectF(7.5, 2, 6, 6), 180, -180);
        clip.lineTo(13.5, 16);
        clip.arcTo(QRectF(10.5, 14.5, 3, 3), 0, -180);
        clip.lineTo(10.5, 7);
        p.drawPath(clip);
        break;
    }
    case IconName::Remove:
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case IconName::FileOpen:
        p.drawPolygon(QPolygonF{QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)});
        p.drawPolyline(QPolygonF{QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)});
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 17), QPointF(16, 17));
        break;
    case IconName::Add:
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case IconName::Edit:
        p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF{QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5), QPointF(19, 8.5), QPointF(8.5, 19)});
        p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
        break;
    case IconName::Calendar:
        p.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(8.5, 3), QPointF(8.5, 7));
        p.drawLine(QPointF(15.5, 3), QPointF(15.5, 7));
        p.setBrush(c);
        for (double x : {8.5, 12.0, 15.5})
            p.drawEllipse(QPointF(x, 14.5), 1.1, 1.1);
        break;
    }
}

} // namespace

QPixmap iconPixmap(IconName name, QColor color, int size)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p, name, color);
    return pm;
}

QIcon icon(IconName name, QColor color, int size) { return QIcon(iconPixmap(name, color, size)); }

QPixmap assetPixmap(const QString& path)
{
    ensureAssets();
    return QPixmap(path);
}

} // namespace znt::gui

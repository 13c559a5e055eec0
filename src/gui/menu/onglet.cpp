#include "gui/menu/onglet.h"

#include "util/global_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace znt::gui {

void styleOngletRow(QFrame* row, QLabel* glyphLabel, QLabel* titleLabel, const OngletGlyph& glyph, bool current)
{
    row->setFixedHeight(60);
    row->setCursor(Qt::PointingHandCursor);
    row->setAttribute(Qt::WA_StyledBackground);
    const QColor tint = QColor::fromRgba(current ? colors::firstColor : colors::grey600);
    const QColor text = QColor::fromRgba(current ? colors::firstColor : colors::blackColor);
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; }")
                           .arg(row->objectName(),
                                current ? QColor::fromRgba(colors::greyLightColor).name() : QStringLiteral("transparent")));
    glyphLabel->setFixedSize(25, 25);
    if (glyph.icon)
        glyphLabel->setPixmap(iconPixmap(*glyph.icon, tint, 25));
    else if (!glyph.image.isEmpty())
        glyphLabel->setPixmap(assetPixmap(glyph.image).scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(text.name()));
}

Onglet::Onglet(int index, const QString& title, OngletGlyph glyph, bool current, int padding, QWidget* parent)
    : QFrame(parent), index_(index), current_(current)
{
    setObjectName(QStringLiteral("onglet%1").arg(index));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16 + padding, 0, 16, 0);
    row->setSpacing(16);
    auto* glyphLabel = new QLabel(this);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("ongletTitle"));
    row->addWidget(glyphLabel);
    row->addWidget(title_, 1);
    styleOngletRow(this, glyphLabel, title_, glyph, current);
}

QString Onglet::title() const { return title_->text(); }

void Onglet::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped(index_);
    QFrame::mouseReleaseEvent(event);
}

} // namespace znt::gui

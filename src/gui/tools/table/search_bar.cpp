/*
 * Builds a table's search card and turns the field's events into three signals: edited for typing
 * by the user, submitted with the field's text on Enter, and clearPressed from the clear button.
 * The clear icon is worked out again on every textChanged, so text set by code also updates it.
 * The card never empties the field itself; what a clear press does is left to whoever listens to
 * clearPressed.
 */
#include "gui/tools/table/search_bar.h"

#include "util/global_values.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace znt::gui {

namespace {

// A 24-pixel magnifier: an 11-pixel circle, and a handle running from its lower right toward the
// corner.
QPixmap searchIcon(const QColor& colour)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(4, 4, 11, 11));
    p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
    return pm;
}

QIcon cancelIcon(const QColor& colour)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // Clear mode makes the cross strokes erase the disc, so the X is cut through to transparency
    // and the pen colour plays no part.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 8), QPointF(8, 16));
    return QIcon(pm);
}

} // namespace

SearchBar::SearchBar(const QString& hint, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("searchBar"));
    setStyleSheet(QStringLiteral("QFrame#searchBar { background: white; border-radius: 4px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 80));
    setGraphicsEffect(shadow);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 4, 4);
    auto* icon = new QLabel;
    icon->setPixmap(searchIcon(QColor::fromRgba(colors::greyColor)));
    layout->addWidget(icon);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; font-size: 15px; }"));
    setHint(hint);
    layout->addWidget(field_, 1);
    clear_ = new QToolButton;
    clear_->setObjectName(QStringLiteral("searchClear"));
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip(QStringLiteral("Effacer la recherche"));
    clear_->setFocusPolicy(Qt::NoFocus); // clearing leaves the focus where it is
    clear_->setIconSize(QSize(22, 22));
    layout->addWidget(clear_);
    setMinimumHeight(52);

    // Using textEdited rather than textChanged keeps text set by code from coming back as a user
    // edit.
    connect(field_, &QLineEdit::textEdited, this, &SearchBar::edited);
    connect(field_, &QLineEdit::textChanged, this, [this] { updateIcon(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(field_->text()); });
    connect(clear_, &QToolButton::clicked, this, &SearchBar::clearPressed);
    updateIcon();
}

void SearchBar::setHint(const QString& hint) { field_->setPlaceholderText(hint); }

void SearchBar::updateIcon()
{
    const bool visible = !field_->text().isEmpty();
    // The icon is redrawn only when its visibility flips, or when the button has no icon yet, as
    // on the constructor's call.
    if (visible == iconVisible_ && !clear_->icon().isNull())
        return;
    iconVisible_ = visible;
    // An empty field gets a transparent disc instead of no icon, so the button keeps its size and
    // still takes presses.
    clear_->setIcon(cancelIcon(visible ? QColor::fromRgba(colors::greyColor) : QColor(Qt::transparent)));
}

} // namespace znt::gui

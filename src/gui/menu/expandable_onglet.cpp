#include "gui/menu/expandable_onglet.h"

#include "util/global_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace znt::gui {

ExpandableOnglet::ExpandableOnglet(QList<Onglet*> children, QList<int> indexes, const QString& title,
                                   OngletGlyph glyph, int currentIndex, QWidget* parent)
    : QFrame(parent), children_(std::move(children)), current_(indexes.contains(currentIndex))
{
    setObjectName(QStringLiteral("ongletGroup_") + title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("ongletGroupHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(16);
    auto* glyphLabel = new QLabel(header_);
    title_ = new QLabel(title, header_);
    title_->setObjectName(QStringLiteral("ongletTitle"));
    arrow_ = new QLabel(header_);
    arrow_->setObjectName(QStringLiteral("ongletGroupArrow"));
    row->addWidget(glyphLabel);
    row->addWidget(title_, 1);
    row->addWidget(arrow_);
    styleOngletRow(header_, glyphLabel, title_, glyph, current_);
    header_->installEventFilter(this);
    column->addWidget(header_);

    body_ = new QWidget(this);
    auto* tabs = new QVBoxLayout(body_);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    for (Onglet* tab : children_)
        tabs->addWidget(tab);
    column->addWidget(body_);
    setExpanded(true);
}

QString ExpandableOnglet::title() const { return title_->text(); }

void ExpandableOnglet::setExpanded(bool expanded)
{
    expanded_ = expanded;
    body_->setVisible(expanded);
    arrow_->setPixmap(iconPixmap(expanded ? IconName::ExpandLess : IconName::ExpandMore,
                                 QColor::fromRgba(expanded ? colors::firstColor : colors::greyColor), 24));
}

bool ExpandableOnglet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && header_->rect().contains(me->position().toPoint()))
            setExpanded(!expanded_);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace znt::gui

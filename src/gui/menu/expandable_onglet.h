#pragma once

#include "gui/menu/onglet.h"

#include <QList>

namespace znt::gui {

// A group of drawer tabs under a title row made like a tab, which expands and collapses
// them; it starts expanded. The group is current when the current page is one of its
// `indexes`. Its arrow is in the first colour while expanded, grey while collapsed.
class ExpandableOnglet : public QFrame {
    Q_OBJECT
public:
    ExpandableOnglet(QList<Onglet*> children, QList<int> indexes, const QString& title, OngletGlyph glyph,
                     int currentIndex, QWidget* parent = nullptr);

    bool isCurrent() const { return current_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString title() const;
    const QList<Onglet*>& children() const { return children_; }
    QFrame* header() const { return header_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Onglet*> children_;
    QFrame* header_;
    QLabel* title_;
    QLabel* arrow_;
    QWidget* body_;
    bool current_;
    bool expanded_ = true;
};

} // namespace znt::gui

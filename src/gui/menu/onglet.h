#pragma once

#include "gui/tools/icons.h"

#include <QFrame>
#include <optional>

class QLabel;

namespace znt::gui {

// What a drawer row shows before its title: a drawn icon (tinted by the row's state) or an
// image from the assets (shown with its own colours).
struct OngletGlyph {
    std::optional<IconName> icon;
    QString image; // resource path, e.g. ":/assets/Icones/dhl.png"
};

// One tab of the drawer: a row 60 high with a 25 x 25 glyph and the bold title. The current
// tab has a light grey background and its glyph and title in the first colour.
class Onglet : public QFrame {
    Q_OBJECT
public:
    Onglet(int index, const QString& title, OngletGlyph glyph, bool current, int padding = 0,
           QWidget* parent = nullptr);

    int index() const { return index_; }
    bool isCurrent() const { return current_; }
    QString title() const;

Q_SIGNALS:
    void tapped(int index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_;
    bool current_;
    QLabel* title_;
};

// The row look shared by tabs and group titles.
void styleOngletRow(QFrame* row, QLabel* glyphLabel, QLabel* titleLabel, const OngletGlyph& glyph, bool current);

} // namespace znt::gui

#pragma once

#include <QFrame>

class QLineEdit;
class QToolButton;

namespace znt::gui {

// The search card of a table: a raised card holding a search icon, a one-line field without
// border and a clear button. The clear button's icon is grey while the field holds text and
// transparent while it is empty; the button reacts to a press in both cases.
class SearchBar : public QFrame {
    Q_OBJECT
public:
    explicit SearchBar(const QString& hint, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    void setHint(const QString& hint);
    bool clearIconVisible() const { return iconVisible_; }

Q_SIGNALS:
    void edited(const QString& text); // typed by the user
    void submitted(const QString& text);
    void clearPressed();

private:
    void updateIcon();

    QLineEdit* field_;
    QToolButton* clear_;
    bool iconVisible_ = false;
};

} // namespace znt::gui

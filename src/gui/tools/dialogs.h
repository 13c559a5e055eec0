#pragma once

#include "gui/tools/overlay.h"

#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QPushButton;

namespace znt::gui {

struct DialogButton {
    QString text;
    QColor background;
    QColor textColor;
    std::function<void()> action; // the dialog closes only when the action closes it
    QString objectName = {};
};

struct DialogSpec {
    std::optional<QString> title;
    double titleScale = 1.0;  // the title's size relative to the normal title size
    bool titleCentered = false;
    QString message;          // shown when `content` is null
    QWidget* content = nullptr;
    QList<DialogButton> buttons;
    int cornerRadius = 25;
    int maximumWidth = 560;   // a wide table may ask for more
    bool dismissible = true;  // a press outside closes it
    std::function<void()> onEnter; // Enter (the main key) runs this when set
    bool keypadEnter = false;      // the keypad's Enter runs it too (a dialog scanners type into)
    QWidget* focus = nullptr; // takes the keyboard when the dialog opens (a field of `content`); else the card
    bool opensByItself = false; // not asked for by the user (Overlay::Options::opensByItself)
};

// A modal dialog over the window of `context` (the confirmation pattern: a question, a light
// "Annuler" button and a coloured action button). Returns its handle.
OverlayHandle showDialog(const QWidget* context, const DialogSpec& spec);

// A message with one "OK" button, under a title when one is given; Enter and a press outside
// close it too. A message opens by itself (it leaves typing to a page's scanner input).
// Returns at once.
OverlayHandle showDialogError(const QWidget* context, const QString& message, const std::optional<QString>& title = {});

// The button of a dialog by its text (for tests and callers that need it).
QPushButton* dialogButton(const Overlay* dialog, const QString& text);

// A light "Annuler" button that closes `handle` (fill the handle after showDialog).
DialogButton cancelButton(const std::shared_ptr<OverlayHandle>& handle);

} // namespace znt::gui

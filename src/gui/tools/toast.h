#pragma once

#include <QLabel>
#include <QPointer>

namespace znt::gui {

// A short notice at the bottom of the window for one second; a new toast replaces the old.
class Toast : public QLabel {
    Q_OBJECT
public:
    Toast(QWidget* parent, const QString& text);
    void close();
};

using ToastHandle = QPointer<Toast>;

ToastHandle showToast(const QWidget* context, const QString& text, int durationMs = 1000);
// The long toast: the same notice for three seconds.
ToastHandle showLongToast(const QWidget* context, const QString& text);

} // namespace znt::gui

#include "gui/tools/toast.h"

#include "gui/tools/navigator.h"

#include <QTimer>

namespace znt::gui {

Toast::Toast(QWidget* parent, const QString& text) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("toast"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#toast { background: rgba(50,50,50,230); color: white; border-radius: 16px;"
                                 " padding: 10px 18px; font-size: 14px; }"));
}

void Toast::close()
{
    hide();
    deleteLater();
}

ToastHandle showToast(const QWidget* context, const QString& text, int durationMs)
{
    Navigator* nav = Navigator::of(context);
    if (!nav)
        return {};
    auto* toast = new Toast(nav, text);
    toast->show();
    nav->setToast(toast);
    ToastHandle handle(toast);
    QTimer::singleShot(durationMs, toast, [handle] {
        if (handle)
            handle->close();
    });
    return handle;
}

ToastHandle showLongToast(const QWidget* context, const QString& text) { return showToast(context, text, 3000); }

} // namespace znt::gui

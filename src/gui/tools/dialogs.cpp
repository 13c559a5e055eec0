#include "gui/tools/dialogs.h"

#include "gui/tools/on_enter_key_pressed.h"
#include "util/global_values.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

class DialogCard : public QFrame {
public:
    DialogCard(int radius, int maximumWidth)
    {
        setObjectName(QStringLiteral("dialogCard"));
        setStyleSheet(QStringLiteral("QFrame#dialogCard { background: white; border-radius: %1px; }").arg(radius));
        setMaximumWidth(maximumWidth);
        setMinimumWidth(280);
        setFocusPolicy(Qt::StrongFocus);
    }
};

} // namespace

OverlayHandle showDialog(const QWidget* context, const DialogSpec& spec)
{
    auto* card = new DialogCard(spec.cornerRadius, spec.maximumWidth);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    if (spec.title) {
        auto* title = new QLabel(*spec.title);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setWordWrap(true);
        title->setAlignment(spec.titleCentered ? Qt::AlignCenter : Qt::AlignLeft);
        title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700; color: black;").arg(int(24 * spec.titleScale)));
        layout->addWidget(title);
    }
    if (spec.content) {
        layout->addWidget(spec.content);
    } else {
        auto* message = new QLabel(spec.message);
        message->setObjectName(QStringLiteral("dialogMessage"));
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        message->setStyleSheet(QStringLiteral("font-size: 16px; color: black;"));
        layout->addWidget(message);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->setSpacing(8);
    for (const DialogButton& b : spec.buttons) {
        auto* button = new QPushButton(b.text);
        button->setObjectName(b.objectName.isEmpty() ? QStringLiteral("dialogButton") : b.objectName);
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        // At least 50 pixels tall: a corner radius above half the height is drawn square.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-size: 15px; border: none;"
                                             " border-radius: 25px; padding: 16px 20px; min-height: 20px; }")
                                  .arg(css(b.background), css(b.textColor)));
        auto action = b.action;
        QObject::connect(button, &QPushButton::clicked, button, [action] {
            if (action)
                action();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);

    Overlay::Options o;
    o.dismissible = spec.dismissible;
    o.opensByItself = spec.opensByItself;
    auto* overlay = new Overlay(const_cast<QWidget*>(context), card, o);
    if (overlay->typingInput()) {
        // The keyboard stays in the scanner input; the overlay answers Enter itself.
        overlay->onEnter = spec.onEnter;
        return overlay;
    }
    if (spec.onEnter)
        OnEnterKeyPressed::wrap(card, spec.onEnter,
                                spec.keypadEnter ? OnEnterKeyPressed::Keys::BothEnters : OnEnterKeyPressed::Keys::MainEnter);
    (spec.focus ? spec.focus : card)->setFocus();
    return overlay;
}

OverlayHandle showDialogError(const QWidget* context, const QString& message, const std::optional<QString>& title)
{
    auto handle = std::make_shared<OverlayHandle>();
    auto close = [handle] {
        if (*handle)
            (*handle)->close();
    };
    DialogSpec spec;
    spec.title = title;
    spec.message = message;
    spec.buttons = {DialogButton{QStringLiteral("OK"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor), close}};
    spec.onEnter = close;
    spec.opensByItself = true;
    *handle = showDialog(context, spec);
    return *handle;
}

QPushButton* dialogButton(const Overlay* dialog, const QString& text)
{
    if (!dialog)
        return nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

DialogButton cancelButton(const std::shared_ptr<OverlayHandle>& handle)
{
    return DialogButton{QStringLiteral("Annuler"), QColor::fromRgba(colors::greyLightColor),
                        QColor::fromRgba(colors::blackColor), [handle] {
                            if (*handle)
                                (*handle)->close();
                        }};
}

} // namespace znt::gui

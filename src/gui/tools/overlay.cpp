#include "gui/tools/overlay.h"

#include "gui/tools/navigator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace znt::gui {

Overlay::Overlay(QWidget* context, QWidget* content, Options options)
    : QWidget(Navigator::of(context)), content_(content), options_(options)
{
    navigator_ = Navigator::of(context);
    Q_ASSERT(navigator_);
    route_ = navigator_ ? navigator_->routeOf(context) : nullptr;
    content_->setParent(this);
    content_->installEventFilter(this); // placed again when its layout asks for another size
    setFocusPolicy(Qt::StrongFocus);
    if (!options_.modal)
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (navigator_) {
        returnFocus_ = navigator_->window()->focusWidget();
        setGeometry(navigator_->rect());
        navigator_->addOverlay(this);
    }
    show();
    raise();
    placeContent();
    takeFocus();
}

QLineEdit* Overlay::typingInput() const
{
    if (!options_.opensByItself || !navigator_)
        return nullptr;
    return navigator_->pageScannerInput();
}

void Overlay::enterLater()
{
    QPointer<Overlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isOpen())
            return;
        if (self->onEnter)
            self->onEnter();
        else
            self->close();
    });
}

void Overlay::takeFocus()
{
    if (QWidget* input = typingInput()) {
        // What the user is typing into a text input (that one too) stays there.
        if (!navigator_->isTypingIn(navigator_->window()->focusWidget()))
            input->setFocus();
        return;
    }
    QWidget* focus = content_->focusProxy() ? content_->focusProxy() : content_;
    if (focus->focusPolicy() != Qt::NoFocus)
        focus->setFocus();
    else
        setFocus();
}

Overlay::~Overlay()
{
    if (navigator_)
        navigator_->removeOverlay(this);
}

void Overlay::close()
{
    if (closing_)
        return;
    closing_ = true;
    // The keyboard goes back before the overlay hides, so it passes through no other widget.
    if (navigator_)
        navigator_->overlayClosing(this);
    hide();
    if (navigator_)
        navigator_->removeOverlay(this);
    Q_EMIT closed();
    deleteLater();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::LayoutRequest && !closing_)
        placeContent();
    return QWidget::eventFilter(watched, event);
}

void Overlay::paintEvent(QPaintEvent*)
{
    if (!options_.modal)
        return;
    QPainter p(this);
    p.fillRect(rect(), options_.barrier);
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (content_->geometry().contains(event->position().toPoint()))
        return;
    dismiss();
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    // Reaches the overlay when the control that has the focus inside it leaves the key alone.
    if (event->key() == Qt::Key_Escape && options_.dismissible) {
        event->accept();
        dismiss();
        return;
    }
    if (Navigator::isReturn(*event) && onEnter && !event->isAutoRepeat()) {
        event->accept();
        onEnter();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Overlay::dismissLater()
{
    QPointer<Overlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->dismiss();
    });
}

void Overlay::dismiss()
{
    if (!options_.dismissible || closing_)
        return;
    if (onDismiss)
        onDismiss();
    close();
}

void Overlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void Overlay::placeContent()
{
    QSize hint = content_->sizeHint().expandedTo(content_->minimumSizeHint());
    if (content_->maximumWidth() < hint.width())
        hint.setWidth(content_->maximumWidth());
    hint.setWidth(std::min(hint.width(), width() - 32 > 0 ? width() - 32 : hint.width()));
    if (options_.fillHeight)
        hint.setHeight(height());
    else if (content_->hasHeightForWidth())
        hint.setHeight(content_->heightForWidth(hint.width()));
    hint.setHeight(std::min(hint.height(), height()));
    QRect r(QPoint(0, 0), hint);
    const Qt::Alignment a = options_.alignment;
    int x = (width() - r.width()) / 2;
    int y = (height() - r.height()) / 2;
    if (a & Qt::AlignLeft)
        x = 0;
    else if (a & Qt::AlignRight)
        x = width() - r.width();
    if (a & Qt::AlignTop)
        y = 0;
    else if (a & Qt::AlignBottom)
        y = height() - r.height();
    r.moveTo(x, y);
    content_->setGeometry(r);
}

} // namespace znt::gui

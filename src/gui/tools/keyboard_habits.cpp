#include "gui/tools/keyboard_habits.h"

#include "gui/tools/on_enter_key_pressed.h"
#include "util/global_values.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace znt::gui {

namespace {

KeyboardHabits* g_habits = nullptr;

constexpr int kRingGap = 3; // between the button's edge and the ring

// Drawn around the focused button, over its neighbours: a dark ring inside a white one, so
// that it shows on the white pages and on the coloured title bars alike.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void follow(const QAbstractButton* button)
    {
        // The ring keeps the button's rounding, as its style sheet gives it.
        static const QRegularExpression radius(QStringLiteral("border-radius:\\s*(\\d+)px"));
        const QRegularExpressionMatch m = radius.match(button->styleSheet());
        const int own = m.hasMatch() ? m.captured(1).toInt() : 4;
        radius_ = std::min(own, std::min(button->width(), button->height()) / 2) + kRingGap;
        setGeometry(button->geometry().adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap));
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(Qt::white, 2));
        p.drawRoundedRect(outer, radius_, radius_);
        p.setPen(QPen(QColor::fromRgba(colors::blackColor), 2));
        p.drawRoundedRect(outer.adjusted(2, 2, -2, -2), std::max(0, radius_ - 2), std::max(0, radius_ - 2));
    }

private:
    int radius_ = 4;
};

// A push or tool button that has the keyboard focus and can be pressed.
QAbstractButton* focusedButton(QObject* watched)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w != QApplication::focusWidget() || !w->isEnabled() || !w->isVisible())
        return nullptr;
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w))
        return static_cast<QAbstractButton*>(w);
    return nullptr;
}

// Inside a view that runs its own action on Enter.
bool insideEnterView(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->findChild<OnEnterKeyPressed*>(QString(), Qt::FindDirectChildrenOnly))
            return true;
    return false;
}

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

KeyboardHabits::KeyboardHabits() : QObject(qApp) {}

void KeyboardHabits::install()
{
    if (g_habits)
        return;
    g_habits = new KeyboardHabits;
    qApp->installEventFilter(g_habits);
}

QWidget* KeyboardHabits::focusRing()
{
    return g_habits && g_habits->ring_ && g_habits->ring_->isVisible() ? g_habits->ring_.data() : nullptr;
}

void KeyboardHabits::showRing(QAbstractButton* button)
{
    QWidget* parent = button->parentWidget();
    if (!parent)
        return;
    if (!ring_ || ring_->parentWidget() != parent) {
        delete ring_;
        ring_ = new FocusRing(parent);
    }
    ringed_ = button;
    static_cast<FocusRing*>(ring_.data())->follow(button);
}

void KeyboardHabits::hideRing()
{
    ringed_ = nullptr;
    if (ring_)
        ring_->hide();
}

bool KeyboardHabits::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            break;
        QAbstractButton* button = focusedButton(watched);
        // Inside a view with its own Enter action, that action alone answers the key.
        if (!button || insideEnterView(button))
            break;
        if (!key->isAutoRepeat()) {
            showRing(button);
            button->animateClick();
        }
        return true;
    }
    case QEvent::FocusIn:
        if (QAbstractButton* button = focusedButton(watched);
            button && isKeyboardReason(static_cast<QFocusEvent*>(event)->reason()))
            showRing(button);
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        if (watched == ringed_)
            hideRing();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == ringed_ && ring_)
            static_cast<FocusRing*>(ring_.data())->follow(ringed_);
        break;
    default:
        break;
    }
    return false;
}

} // namespace znt::gui

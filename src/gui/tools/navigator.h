#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace znt::gui {

class Overlay;
class Toast;

// The one window's route stack, with the overlays (dialogs, spinner, drawer) and the toast
// laid over it. A page finds it with `Navigator::of(widget)`. Routes are replaced, pushed
// and popped; a route that leaves is deleted later, and the overlays opened from it close.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    static Navigator* of(const QWidget* context);

    void replace(QWidget* page); // in place of the top route (or as the first route)
    void push(QWidget* page);
    void pop();                  // the top route goes, the one beneath shows again
    QWidget* current() const;
    int depth() const { return int(routes_.size()); }

    // The route a widget belongs to (nullptr for overlays of no route).
    QWidget* routeOf(const QWidget* context) const;

    // Overlay bookkeeping (used by Overlay).
    void addOverlay(Overlay* overlay);
    void removeOverlay(Overlay* overlay);
    QList<Overlay*> overlays() const;
    Overlay* topModalOverlay() const;

    // The toast slot: a new toast replaces the one showing.
    void setToast(Toast* toast);

Q_SIGNALS:
    void routeChanged(QWidget* current);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeRoute(QWidget* page);
    void focusTop();
    void layoutChildren();

    QList<QPointer<QWidget>> routes_;
    QList<QPointer<Overlay>> overlays_;
    QPointer<Toast> toast_;
};

} // namespace znt::gui

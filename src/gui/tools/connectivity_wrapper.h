#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace znt::gui {

// The offline layers over a page: while the last known network state is absent or "none", a
// red banner "Vous n'êtes pas connecté à Internet !" at the bottom and, when
// `disableInteraction` is true, a black layer at 50 % that blocks the page. The state is read
// when the wrapper is built and at each `rebuild()`, not watched. A page with a scanner input
// (Navigator::markScannerInput; rebuild once it is made) keeps that one input: what is typed
// reaches it.
class MyConnectivityWidgetWrapper : public QWidget {
    Q_OBJECT
public:
    MyConnectivityWidgetWrapper(QWidget* page, bool disableInteraction = true, QWidget* parent = nullptr);

    void rebuild();
    QWidget* page() const { return page_; }
    bool bannerShown() const;
    bool interactionBlocked() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void block(bool blocked);

    QWidget* page_;
    QWidget* dim_;
    QLabel* banner_;
    bool disableInteraction_;
    QList<QPointer<QWidget>> disabled_; // what the layer disabled around the scanner input
};

} // namespace znt::gui

#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace znt::gui {

// The offline layers over a page: while the last known network state is absent or "none", a
// red banner "Vous n'êtes pas connecté à Internet !" at the bottom and, when
// `disableInteraction` is true, a black layer at 50 % that blocks the page. The state is read
// when the wrapper is built and at each `rebuild()`, not watched. A page with a scanner input
// (Navigator::markScannerInput; rebuild once it is made) keeps that one input: what is typed
// reaches it, and a Return that ends no typed characters submits nothing.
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void block(bool blocked);

    QWidget* page_;
    QWidget* dim_;
    QLabel* banner_;
    bool disableInteraction_;
    QPointer<QLineEdit> scanner_;         // the input kept while blocked
    QList<QPointer<QWidget>> disabled_;   // what the layer disabled around it
    bool typed_ = false;                  // characters went to it since the layer or its last Return
};

} // namespace znt::gui

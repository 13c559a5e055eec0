#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace znt::gui {

// The least pixel size a code or a number is shown in before it is cut.
inline constexpr int kSmallestCodeSize = 11;

// `font` at the largest pixel size from `largest` down to `smallest` in which `text` fits
// `width` on one line; at `smallest` when none does (whoever draws it then cuts it at the right).
QFont fittedFont(QFont font, const QString& text, int width, int largest, int smallest);

// A one-line text shown whole when it can be (a code, a number): at `largest` pixels when it fits
// the label's width, else in the largest size down to `smallest` that fits, else at `smallest`
// cut at the right with an ellipsis, whole in its tooltip then. Never clipped at its edges. Its
// colour comes from a style sheet that sets no font.
class FittedLabel : public QLabel {
public:
    FittedLabel(const QString& text, int largest, int smallest, bool bold, Qt::Alignment alignment = Qt::AlignCenter);

    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString full_;
    int largest_;
    int smallest_;
};

} // namespace znt::gui

#include "gui/tools/centered_button.h"

#include "util/global_values.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace znt::gui {

CenteredButton::CenteredButton(QColor background, std::function<void()> action, QColor foreground, QColor textColor,
                               QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(foreground); // the touch ripple's colour: a desktop press darkens the button instead
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    button_ = new QPushButton(QStringLiteral("Valider"), this);
    button_->setObjectName(QStringLiteral("centeredButton"));
    button_->setAutoDefault(false);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-size: 18px; font-weight: 700;"
                                          " font-family: '%4'; border: none; border-radius: 25px; padding: 16px 30px; }"
                                          // A press darkens the button's own colour; the label stays readable.
                                          " QPushButton:pressed { background: %3; color: %2; }")
                               .arg(background.name(), textColor.name(), background.darker(125).name(),
                                    globals().fontFamily));
    connect(button_, &QPushButton::clicked, this, [action] {
        if (action)
            action();
    });
    layout->addStretch();
    layout->addWidget(button_);
    layout->addStretch();
}

} // namespace znt::gui

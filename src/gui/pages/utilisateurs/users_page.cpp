/*
 * Shows the staff accounts as a list of tappable rows under a count, plus a button to create one.
 * The constructor builds a stack (page 0 a spinner, page 1 the scrolling list), draws it empty and
 * defers load() until the page is first shown. load fetches every user through Auth and passes
 * them to setUsers, which stores them and redraws. Each redraw sorts the users and rebuilds every
 * row, and a tap opens CreateUserPage in this page's place.
 */
#include "gui/pages/utilisateurs/users_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "auth/staff_list.h"
#include "error.h"
#include "gui/pages/utilisateurs/create_user_page.h"
#include "gui/tools/icons.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/spinner.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// A colour of the row, dimmed to opacity 0.4 for a deactivated account.
QColor rowColour(QRgb rgb, bool dimmed)
{
    // A deactivated account's colours keep their hue at 40 % opacity.
    QColor c = QColor::fromRgba(rgb);
    if (dimmed)
        c.setAlphaF(0.4);
    return c;
}

// HexArgb keeps the alpha in the "#AARRGGBB" text, so a dimmed colour stays translucent inside
// style sheets.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* iconLabel(IconName name, const QColor& colour)
{
    auto* l = new QLabel;
    l->setPixmap(iconPixmap(name, colour, 20));
    // Clicks pass through the label to the row button below it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QLabel* textLabel(const QString& text, const QString& style)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setMinimumWidth(0);
    // An Ignored width with no minimum lets a long text shrink instead of widening the row.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

// A text cut with an ellipsis at the label's width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text for the tooltip and for re-eliding; the shown text is only the part
    // that fits.
    void setFullText(const QString& text)
    {
        full_ = text;
        setToolTip(text);
        elide();
    }
    QString fullText() const { return full_; }

protected:
    // Each resize cuts the full text again to the new width, so widening the row shows more of it.
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
    QString full_;
};

} // namespace

UsersPage::UsersPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Utilisateurs"), std::move(user), std::move(auth), pages::Users, parent)
{
    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("addUserButton"));
    add->setIcon(icon(IconName::PersonAdd, Qt::white, 26));
    add->setIconSize(QSize(26, 26));
    add->setToolTip(QStringLiteral("Créer un utilisateur"));
    add->setAutoRaise(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(add, &QToolButton::clicked, this, [this] { openForm(std::nullopt); });
    scaffold()->addAction(add);

    QVBoxLayout* layout = whiteBody(8);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("usersCount"));
    count_->setAlignment(Qt::AlignCenter);
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors::greyColor).name()));
    layout->addWidget(count_);

    stack_ = new QStackedWidget;
    stack_->addWidget(spinnerBox());
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("usersList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    list_->setStyleSheet(QStringLiteral("background: white;"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll_->setWidget(list_);
    stack_->addWidget(scroll_);
    layout->addWidget(stack_, 1);
    // The first draw, with no users, leaves the spinner page showing.
    redraw();
    // Fetching waits until the page is first shown, not when it is built.
    loadWhenFirstShown([this] { load(); });
}

// Page 0 also stays up when the fetch returned no users or failed, so an empty list reads as
// loading.
bool UsersPage::isLoading() const { return stack_->currentIndex() == 0; }

QList<QWidget*> UsersPage::rows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (QWidget* w = listLayout_->itemAt(i)->widget())
            out.append(w);
    return out;
}

QCoro::Task<void> UsersPage::load()
{
    QPointer<UsersPage> self(this);
    std::shared_ptr<Auth> auth = this->auth();
    try {
        // The Auth is copied into a local first so it stays alive across the wait, even if the
        // page goes.
        QList<User> users = co_await auth->getAllUsers();
        if (self)
            self->setUsers(std::move(users));
    } catch (const std::exception& e) {
        // The page shows no error of its own: the list stays empty under the spinner.
        printLine(errorText(e));
    }
}

void UsersPage::setUsers(QList<User> users)
{
    users_ = std::move(users);
    redraw();
}

void UsersPage::redraw()
{
    sortStaffList(users_);
    count_->setText(staffCountText(users_.size()));
    // Takes every item out, including the previous draw's closing stretch, and deletes each widget
    // with its layout item.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With no users the spinner page stays; otherwise the list shows.
    stack_->setCurrentIndex(users_.isEmpty() ? 0 : 1);
    for (int i = 0; i < users_.size(); ++i) {
        const User& u = users_[i];
        const bool dimmed = u.isDeactivated();
        // The last row gets no bottom border. With 3 users, rows 0 and 1 get one and row 2 does
        // not.
        const bool last = i == users_.size() - 1;
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("userRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setProperty("dimmed", dimmed);
        row->setStyleSheet(QStringLiteral("QPushButton#userRow { background: white; border: none; %1 text-align: left; }")
                               .arg(last ? QString() : QStringLiteral("border-bottom: 1px solid #E0E0E0;")));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(16, 8, 16, 8);
        lines->setSpacing(2);

        auto* connection = new ElidedLabel;
        connection->setObjectName(QStringLiteral("lastConnection"));
        connection->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connection->setAttribute(Qt::WA_TransparentForMouseEvents);
        connection->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        connection->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(css(rowColour(colors::greyColor, dimmed))));
        connection->setFullText(staffLastConnectionText(u));
        lines->addWidget(connection);

        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(iconLabel(IconName::Person, rowColour(colors::firstColor, dimmed)));
        auto* name = new ElidedLabel;
        name->setObjectName(QStringLiteral("userName"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 15px;").arg(css(rowColour(colors::firstColor, dimmed))));
        name->setFullText(staffNameLine(u));
        nameRow->addWidget(name, 1);
        lines->addLayout(nameRow);

        auto* roleRow = new QHBoxLayout;
        roleRow->addWidget(iconLabel(IconName::AccountTree, rowColour(colors::firstColor, dimmed)));
        QLabel* role = textLabel(u.type.value_or(QString()),
                                 QStringLiteral("color: %1; font-size: 14px;").arg(css(rowColour(colors::blackColor, dimmed))));
        role->setObjectName(QStringLiteral("userRole"));
        roleRow->addWidget(role, 1);
        lines->addLayout(roleRow);
        row->setMinimumHeight(86);

        // The lambda holds its own copy, so a tap opens this row's user even after a later
        // setUsers replaces users_.
        const User shown = u; // the record of this row after sorting
        connect(row, &QPushButton::clicked, this, [this, shown] { openForm(shown); });
        listLayout_->addWidget(row);
    }
    // The trailing stretch keeps the rows at the top when they do not fill the height.
    listLayout_->addStretch(1);
}

// Replaces this page with the form; nullopt from the add button gives an empty creation form.
void UsersPage::openForm(std::optional<User> edited)
{
    if (Navigator* nav = Navigator::of(this))
        nav->replace(new CreateUserPage(user(), auth(), std::move(edited)));
}

} // namespace znt::gui

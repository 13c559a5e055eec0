/*
 * Builds the content of the edit dialog. Each text card shows a stored value and writes the user's
 * trimmed edits through a pointer into the working copies movement_ and device_. The date card
 * opens a day picker, then a time picker, and each one writes movement_.creationDate through the
 * stock helpers. The delete and OK buttons only emit signals, so the page reads movementValues()
 * and deviceValues() when it saves. Each picker lives in a dialog of its own opened by showPicker,
 * and a QPointer guards every late answer in case this widget is gone.
 */
#include "gui/pages/stock/analyse_in_out/edit_movement_dialog.h"

#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/section_title.h"
#include "stock/analysis_changes.h"
#include "stock/stock_columns.h"
#include "util/global_values.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// The colour as #AARRGGBB text for style sheets, so its alpha channel is kept.
QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

QFrame* card()
{
    auto* c = new QFrame;
    // The object name lets the ID selector below style this frame alone and not the labels and
    // edits inside it.
    c->setObjectName(QStringLiteral("editCard"));
    c->setStyleSheet(QStringLiteral("QFrame#editCard { background: white; border: 1px solid %1; border-radius: 8px; }")
                         .arg(css(colors::grey300)));
    return c;
}

QLabel* cardLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; border: none;").arg(css(colors::firstColor)));
    return l;
}

// A picker in a dialog of its own with "Annuler" and "OK"; `done` gets true for "OK". The
// picker is read inside `done`, before the dialog goes.
void showPicker(QWidget* context, QWidget* picker, std::function<void(bool)> done)
{
    // The handle is shared because `finish` is built before showDialog returns it. Until it is
    // assigned, and once the dialog is no longer open, a call does nothing, so a button press
    // followed by a dismissal runs `done` only while the dialog is open.
    auto handle = std::make_shared<OverlayHandle>();
    auto finish = [handle, done](bool chosen) {
        if (!*handle || !(*handle)->isOpen())
            return;
        // `done` runs before close so that the picker, which is the dialog's content, can still be
        // read.
        done(chosen);
        // Checked again because `done` ran in between.
        if (*handle)
            (*handle)->close();
    };
    DialogSpec spec;
    spec.content = picker;
    spec.cornerRadius = 10;
    // "Annuler" answers false and "OK" answers true, both through `finish`.
    spec.buttons = {DialogButton{QStringLiteral("Annuler"), QColor::fromRgba(colors::greyLightColor),
                                 QColor::fromRgba(colors::blackColor), [finish] { finish(false); }},
                    DialogButton{QStringLiteral("OK"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor), [finish] { finish(true); }}};
    // A press outside is a cancel: the time still follows a cancelled day.
    *handle = showDialog(context, spec);
    // The outside-press handler is only set when showDialog gave a dialog.
    if (*handle)
        (*handle)->onDismiss = [finish] { finish(false); };
}

} // namespace

// The text cards keep pointers into movement_ and *device_. These stay valid as long as device_ is
// not reset or emplaced again; setCheckedImei only assigns the IMEI inside it.
EditMovementDialog::EditMovementDialog(stock::MovementValues movement, std::optional<stock::DeviceValues> device,
                                       DateTime now, QWidget* parent)
    : QWidget(parent), movement_(std::move(movement)), device_(std::move(device)), now_(now)
{
    setObjectName(QStringLiteral("editMovementDialog"));
    // StrongFocus lets the widget itself take the keyboard when Enter leaves the last field.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(sectionTitle(QStringLiteral("Modifier l'opération")));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    // Both grid columns stretch equally, so the cards on a row have the same width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(textCard(QStringLiteral("Type d'opération"), QStringLiteral("IN ou OUT"), QStringLiteral("typeField"),
                             movement_.type, &movement_.type),
                    0, 0);
    grid->addWidget(textCard(QStringLiteral("Nom de l'utilisateur"), QStringLiteral("johnD"), QStringLiteral("userField"),
                             movement_.user, &movement_.user),
                    0, 1);
    grid->addWidget(textCard(QStringLiteral("Tâche/But de l'opération"), QStringLiteral("NSYS control"),
                             QStringLiteral("taskField"), movement_.task, &movement_.task),
                    1, 0);
    grid->addWidget(makeDateCard(), 1, 1);
    // Only the device-row variant gets rows 2 and 3. The movement variant has three line edits,
    // the device variant six.
    if (device_) {
        grid->addWidget(textCard(QStringLiteral("N° IMEI"), QStringLiteral("301019870360712"), QStringLiteral("imeiField"),
                                 device_->imei, &device_->imei),
                        2, 0);
        grid->addWidget(textCard(QStringLiteral("Marque de l'appareil"), QStringLiteral("Apple"),
                                 QStringLiteral("brandField"), device_->brand, &device_->brand),
                        2, 1);
        grid->addWidget(textCard(QStringLiteral("Modèle de l'appareil"), QStringLiteral("iPhone X"),
                                 QStringLiteral("modelField"), device_->model, &device_->model),
                        3, 0);
    }
    layout->addLayout(grid);

    // Enter moves along the fields; the last one gives the keyboard back to the dialog.
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        // The last field has no next one, so its Enter falls back to setFocus() on the dialog.
        QLineEdit* next = i + 1 < fields_.size() ? fields_[i + 1] : nullptr;
        connect(fields_[i], &QLineEdit::returnPressed, this, [this, next] {
            if (next)
                next->setFocus();
            else
                setFocus();
        });
    }

    auto* deleteRow = new QHBoxLayout;
    deleteRow->addStretch();
    // The button only emits deleteRequested; the page shows the confirmation and does the
    // deletion.
    delete_ = new QPushButton;
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setIcon(icon(IconName::Delete, Qt::white, 22));
    delete_->setIconSize(QSize(22, 22));
    delete_->setToolTip(QStringLiteral("Supprimer"));
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setAutoDefault(false);
    delete_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 25px; padding: 14px; }")
                               .arg(css(colors::redColor)));
    connect(delete_, &QPushButton::clicked, this, &EditMovementDialog::deleteRequested);
    deleteRow->addWidget(delete_);
    layout->addLayout(deleteRow);

    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setCursor(Qt::PointingHandCursor);
    ok_->setAutoDefault(false);
    ok_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 15px; border: none;"
                                      " border-radius: 25px; padding: 16px 40px; }")
                           .arg(css(colors::firstColor)));
    connect(ok_, &QPushButton::clicked, this, &EditMovementDialog::saveRequested);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
}

// A value is stored only on textEdited, which fires for user edits and not for programmatic
// changes. Typing "  IN " stores "IN" while the field still shows "  IN ", and clearing the field
// stores an empty string rather than nothing.
QWidget* EditMovementDialog::textCard(const QString& label, const QString& hint, const QString& objectName,
                                      const std::optional<QString>& value, std::optional<QString>* working)
{
    QFrame* c = card();
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(4);
    l->addWidget(cardLabel(label));
    // An absent value shows as an empty field, but the working value stays absent until the first
    // edit.
    auto* edit = new QLineEdit(value.value_or(QString()));
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    QPalette p = edit->palette();
    QColor hintColour = QColor::fromRgba(colors::firstColor);
    hintColour.setAlphaF(0.3);
    p.setColor(QPalette::PlaceholderText, hintColour);
    edit->setPalette(p);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; font-size: 15px; padding: 4px 0; }"));
    // Only a change replaces the stored value, trimmed; the field keeps the text as typed.
    connect(edit, &QLineEdit::textEdited, this, [working](const QString& text) { *working = text.trimmed(); });
    l->addWidget(edit);
    // Appended in creation order: type, user, task, then IMEI, brand and model. The date card has
    // no line edit, so Enter skips it.
    fields_ << edit;
    return c;
}

// The whole card is the click target: the event filter installed below opens the pickers on a
// mouse release.
QWidget* EditMovementDialog::makeDateCard()
{
    QFrame* c = card();
    c->setCursor(Qt::PointingHandCursor);
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(6);
    l->addWidget(cardLabel(QStringLiteral("Date de création")));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* iconBox = new QLabel;
    iconBox->setPixmap(iconPixmap(IconName::Calendar, Qt::white, 20));
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setFixedSize(34, 34);
    iconBox->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 15px;").arg(css(colors::firstColor)));
    row->addWidget(iconBox);
    dateLabel_ = new QLabel;
    dateLabel_->setObjectName(QStringLiteral("creationDateText"));
    dateLabel_->setStyleSheet(QStringLiteral("font-size: 15px; border: none;"));
    row->addWidget(dateLabel_, 1);
    l->addLayout(row);
    dateCard_ = c;
    c->installEventFilter(this);
    // The first text comes from the stored date, and it is empty when there is none.
    showDate();
    return c;
}

bool EditMovementDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The pickers open on a release of a press on the card. Returning true stops the card from
    // handling that event any further.
    if (watched == dateCard_ && event->type() == QEvent::MouseButtonRelease) {
        chooseCreationDate();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// In the movement variant there is no IMEI, so the call does nothing. The field's text is never
// touched here.
void EditMovementDialog::setCheckedImei(std::optional<QString> imei)
{
    if (device_)
        device_->imei = std::move(imei);
}

QString EditMovementDialog::dateText() const { return stock::creationDateText(movement_.creationDate); }

void EditMovementDialog::showDate() { dateLabel_->setText(dateText()); }

// A linear search by object name. It gives nullptr for a name with no field, such as "imeiField"
// in the movement variant.
QLineEdit* EditMovementDialog::field(const QString& objectName) const
{
    for (QLineEdit* f : fields_)
        if (f->objectName() == objectName)
            return f;
    return nullptr;
}

void EditMovementDialog::chooseCreationDate()
{
    // The selectable days come from stock::creationDayRange around the network time, not the
    // machine's clock.
    const stock::DayRange range = stock::creationDayRange(now_);
    // The calendar opens on the stored date, or on now_ when there is none, in local time so that
    // it matches the day the card shows.
    const DateTime start = (movement_.creationDate ? *movement_.creationDate : now_).toLocal();
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("creationDayPicker"));
    calendar->setLocale(QLocale(QLocale::French, QLocale::France)); // month and day names in French
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(QDate(range.first.year(), range.first.month(), range.first.day()),
                           QDate(range.last.year(), range.last.month(), range.last.day()));
    calendar->setSelectedDate(QDate(start.year(), start.month(), start.day()));
    calendar->setMinimumSize(320, 240);
    // The answer comes later through the picker's dialog, when this widget may already be deleted.
    QPointer<EditMovementDialog> self(this);
    showPicker(this, calendar, [self, calendar](bool chosen) {
        if (!self)
            return;
        if (chosen) {
            const QDate d = calendar->selectedDate();
            // Only the day is set here; stock::chosenDay builds the date, and the time picker
            // follows.
            self->movement_.creationDate = stock::chosenDay(d.year(), d.month(), d.day());
            self->showDate();
        }
        // The time comes next whether or not a day was chosen.
        QTimer::singleShot(0, self, [self] {
            // The zero-delay timer opens the time picker after `finish` has closed the day
            // picker's dialog, which happens right after this callback returns, so the two dialogs
            // never stand open together.
            if (self)
                self->chooseTime();
        });
    });
}

void EditMovementDialog::chooseTime()
{
    // Starts from the stored date, which may be the day just chosen, or from now_, read in local
    // hours and minutes.
    const DateTime start = (movement_.creationDate ? *movement_.creationDate : now_).toLocal();
    auto* time = new QTimeEdit(QTime(start.hour(), start.minute()));
    time->setObjectName(QStringLiteral("creationTimePicker"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    time->setStyleSheet(QStringLiteral("QTimeEdit { font-size: 22px; padding: 6px; }"));
    QPointer<EditMovementDialog> self(this);
    showPicker(this, time, [self, time](bool chosen) {
        // A cancelled time leaves the date as it is, including any day chosen just before.
        if (!self || !chosen)
            return;
        // stock::chosenTime combines the stored date, or now_ when there is none, with the picked
        // hour and minute.
        self->movement_.creationDate =
            stock::chosenTime(self->movement_.creationDate, self->now_, time->time().hour(), time->time().minute());
        self->showDate();
    });
}

} // namespace znt::gui

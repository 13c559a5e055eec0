#include "gui/pages/pivra/dhl/dhl_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "error.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "models/pivra/customer.h"
#include "tradein/dhl_lookup.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

std::chrono::milliseconds gLookupTimeout{10'000};

const QString kInvalidCode = QStringLiteral("Le code indiqué n'est pas valide. Il ne peut contenir que des chiffres.");
const QString kReadFailure = QStringLiteral("Une erreur s'est produite lors de la récupération des données du client.");
const QString kTimedOut = QStringLiteral("Une erreur s'est produite. Etes-vous bien connecté à Internet ?");

QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

// A scroll area as tall as its content, so the dialog fits it and scrolls only in a short window.
class FittedScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return inner + QSize(2 * frameWidth(), 2 * frameWidth());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry(); // the dialog around it follows the content's new size
        return QScrollArea::eventFilter(watched, event);
    }
};

// One row of the add dialog: a raised card with the caption, an optional fixed prefix and the
// field, and beside it a search button shown while the field holds text.
class LookupRow : public QWidget {
public:
    LookupRow(const QString& caption, const QString& hint, const QString& prefix, const QString& name,
              const std::optional<QString>& text, int windowWidth)
        : windowWidth_(windowWidth)
    {
        card_ = new QFrame;
        card_->setObjectName(QStringLiteral("lookupCard"));
        card_->setStyleSheet(QStringLiteral("QFrame#lookupCard { background: white; border-radius: 6px; }"));
        auto* shadow = new QGraphicsDropShadowEffect(card_);
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 80));
        card_->setGraphicsEffect(shadow);
        auto* inner = new QVBoxLayout(card_);
        inner->setContentsMargins(14, 8, 10, 8);
        inner->setSpacing(2);
        auto* label = new QLabel(caption);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(css(colors::firstColor)));
        inner->addWidget(label);
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        if (!prefix.isEmpty()) {
            auto* shown = new QLabel(prefix);
            shown->setObjectName(name + QStringLiteral("Prefix"));
            shown->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(css(colors::firstColor)));
            line->addWidget(shown);
        }
        field_ = new QLineEdit(text.value_or(QString()));
        field_->setObjectName(name + QStringLiteral("Field"));
        field_->setPlaceholderText(hint);
        field_->setFrame(false);
        field_->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
        QPalette p = field_->palette();
        QColor pale = QColor::fromRgba(colors::firstColor);
        pale.setAlphaF(0.3);
        p.setColor(QPalette::PlaceholderText, pale);
        p.setColor(QPalette::Text, Qt::black);
        field_->setPalette(p);
        field_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; font-size: 16px; }"));
        line->addWidget(field_, 1);
        inner->addLayout(line);

        search_ = new QToolButton;
        search_->setObjectName(name + QStringLiteral("SearchButton"));
        search_->setIcon(icon(IconName::Search, Qt::white, 40));
        search_->setIconSize(QSize(40, 40));
        search_->setMinimumSize(48, 48);
        search_->setCursor(Qt::PointingHandCursor);
        search_->setToolTip(QStringLiteral("Rechercher"));
        search_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; padding: 4px; }")
                                   .arg(css(colors::firstColor)));

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(10);
        row->addWidget(card_);
        row->addWidget(search_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        update(text);
    }

    QLineEdit* field() const { return field_; }
    QToolButton* search() const { return search_; }

    // The search button shows only while the field holds text; the card makes room for it.
    void update(const std::optional<QString>& text)
    {
        const bool searchable = text && !text->isEmpty();
        search_->setVisible(searchable);
        card_->setFixedWidth(std::max(200, std::min(windowWidth_ - (searchable ? 158 : 100), 400)));
    }

private:
    int windowWidth_;
    QFrame* card_;
    QLineEdit* field_;
    QToolButton* search_;
};

} // namespace

std::chrono::milliseconds DHLPage::lookupTimeout() { return gLookupTimeout; }
void DHLPage::setLookupTimeout(std::chrono::milliseconds timeout) { gLookupTimeout = timeout; }

DHLPage::DHLPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Reprises DHL"), std::move(user), std::move(auth), pages::Dhl, parent)
{
    addReprise_ = addTitleIconButton(QStringLiteral("Ajouter une reprise DHL"), QStringLiteral("addRepriseButton"),
                                     icon(IconName::AddCircle, Qt::white, 35), 35);
    connect(addReprise_, &QPushButton::clicked, this, &DHLPage::showDialogAddReprise);
    whiteBody();
}

void DHLPage::showDialogAddReprise()
{
    if (addDialog_ && addDialog_->isOpen())
        return;
    const Navigator* nav = Navigator::of(this);
    const int windowWidth = nav ? nav->width() : width();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("addRepriseContent"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* waybill = new LookupRow(QStringLiteral("N° de suivi d'expédition"), QStringLiteral("38 7326 7230"),
                                  QStringLiteral("WAYBILL "), QStringLiteral("trackingNumber"), trackingNumberText_,
                                  windowWidth);
    auto* imei = new LookupRow(QStringLiteral("N° IMEI"), QStringLiteral("301019870360712"), QString(),
                               QStringLiteral("imeiLookup"), imeiLookupText_, windowWidth);
    layout->addWidget(waybill);
    layout->addWidget(imei);
    auto* scroll = new FittedScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));

    QPointer<DHLPage> self(this);
    auto store = [self](std::optional<QString> DHLPage::*text, LookupRow* row) {
        return [self, text, row](const QString& typed) {
            if (!self)
                return;
            (*self).*text = typed;
            row->update(typed);
        };
    };
    connect(waybill->field(), &QLineEdit::textChanged, waybill, store(&DHLPage::trackingNumberText_, waybill));
    connect(imei->field(), &QLineEdit::textChanged, imei, store(&DHLPage::imeiLookupText_, imei));
    connect(waybill->search(), &QToolButton::clicked, this, [this] { startLookUp(Lookup::Waybill); });
    connect(imei->search(), &QToolButton::clicked, this, [this] { startLookUp(Lookup::Imei); });

    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.content = scroll;
    spec.cornerRadius = 10;
    spec.buttons = {cancelButton(handle)};
    spec.onEnter = [this] { onDialogEnter(); };
    spec.keypadEnter = true; // scanners are often set to end a code with it
    spec.focus = waybill->field(); // what is typed at once goes into the waybill field
    *handle = showDialog(this, spec);
    addDialog_ = *handle;
    // Enter in a field leaves it for the dialog, once the key has gone its way (the dialog's
    // Enter runs for it too).
    QWidget* card = addDialog_->content();
    for (LookupRow* row : {waybill, imei})
        connect(row->field(), &QLineEdit::returnPressed, card, [card] {
            QTimer::singleShot(0, card, [card] { card->setFocus(); });
        });
    setScannerField(scannerField_);
}

QLineEdit* DHLPage::dialogField(Lookup kind) const
{
    if (!addDialog_)
        return nullptr;
    return addDialog_->content()->findChild<QLineEdit*>(kind == Lookup::Waybill ? QStringLiteral("trackingNumberField")
                                                                                : QStringLiteral("imeiLookupField"));
}

void DHLPage::setScannerField(Lookup kind)
{
    scannerField_ = kind;
    // Each field looks a scan typed into it up itself; one scanned elsewhere goes into this one.
    for (Lookup k : {Lookup::Waybill, Lookup::Imei})
        if (QLineEdit* field = dialogField(k)) {
            auto submit = [this, k] { scanned(k); };
            if (k == kind)
                Navigator::markScannerInput(field, submit);
            else
                Navigator::markTakesScans(field, submit);
        }
}

void DHLPage::scanned(Lookup kind)
{
    if (!lookingUp_) {
        startLookUp(kind);
        return;
    }
    const QString text = (kind == Lookup::Waybill ? trackingNumberText_ : imeiLookupText_).value_or(QString());
    // The field being searched keeps showing what is searched; the code scanned into it waits.
    if (kind == running_.kind)
        showInField(kind, running_.text);
    // The code being looked up, scanned again, is not held apart.
    const bool running = kind == running_.kind && dhl::lookupCode(text) && dhl::lookupCode(text) == dhl::lookupCode(running_.text);
    if (!text.trimmed().isEmpty() && !running)
        heldScans_.append(HeldScan{kind, text});
}

void DHLPage::showInField(Lookup kind, const QString& text)
{
    if (QLineEdit* field = dialogField(kind); field && field->text() != text)
        field->setText(text); // its text follows (textChanged)
    else if (!field)
        (kind == Lookup::Waybill ? trackingNumberText_ : imeiLookupText_) = text;
}

void DHLPage::lookUpEnded()
{
    lookingUp_ = false;
    if (heldScans_.isEmpty())
        return;
    // A refusal is read before the next code is looked up: the form that code opens would
    // replace it, and the operator would never learn that the parcel before it was not found.
    // The look-up counts as running until then, so codes scanned over the refusal wait too.
    if (refusal_ && refusal_->isOpen()) {
        lookingUp_ = true;
        connect(refusal_, &Overlay::closed, this, &DHLPage::lookUpEnded, Qt::SingleShotConnection);
        return;
    }
    // The next code scanned meanwhile, now that no form opened.
    const HeldScan next = heldScans_.takeFirst();
    lookingUp_ = true;
    setScannerField(next.kind);
    showInField(next.kind, next.text);
    QTimer::singleShot(0, this, [this, next] { lookUp(next.kind, next.text); });
}

void DHLPage::onDialogEnter()
{
    // A blank field holds no code.
    auto holdsCode = [](const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); };
    if (holdsCode(trackingNumberText_))
        startLookUp(Lookup::Waybill);
    else if (holdsCode(imeiLookupText_))
        startLookUp(Lookup::Imei);
    else if (addDialog_)
        addDialog_->close();
}

void DHLPage::showLookUpFailure(Lookup kind, const QString& message, const QString& text)
{
    const OverlayHandle shown = showDialogError(this, message);
    refusal_ = shown;
    const QPointer<QLineEdit> field = dialogField(kind);
    if (!shown || !field)
        return;
    // The refused text, while the field still holds it, is selected as the message opens, so
    // that the next scan, typed over the message, replaces it; closed, the message gives the
    // keyboard to the field (unless another window holds it by then).
    auto selectRefused = [field, text] {
        if (field && field->text() == text)
            field->selectAll();
    };
    selectRefused();
    const QPointer<Overlay> dialog = addDialog_;
    connect(shown, &Overlay::closed, field, [field, dialog, selectRefused] {
        const Navigator* nav = Navigator::of(field);
        if (!field || !dialog || !dialog->isOpen() || !nav || nav->topModalOverlay() != dialog)
            return;
        field->setFocus();
        selectRefused();
    });
}

void DHLPage::startLookUp(Lookup kind)
{
    // One look-up at a time: it counts as running from this press on, before its spinner shows
    // and covers the dialog, so a second quick Enter or click starts nothing.
    if (lookingUp_)
        return;
    lookingUp_ = true;
    setScannerField(kind);
    const QString text = (kind == Lookup::Waybill ? trackingNumberText_ : imeiLookupText_).value_or(QString());
    // Once the frame of the press has been drawn.
    QTimer::singleShot(0, this, [this, kind, text] { lookUp(kind, text); });
}

QCoro::Task<void> DHLPage::lookUp(Lookup kind, QString text)
{
    QPointer<DHLPage> self(this);
    lookingUp_ = true;
    running_ = HeldScan{kind, text};
    struct Running {
        QPointer<DHLPage> page;
        ~Running()
        {
            if (page)
                page->lookUpEnded();
        }
    } running{self};
    const OverlayHandle spinner = Loading(this);
    // The connection message belongs to the window: it stays when the form replaces this page.
    auto finished = std::make_shared<bool>(false);
    QPointer<Navigator> nav(Navigator::of(this));
    QTimer::singleShot(lookupTimeout(), this, [finished, nav] {
        if (!*finished && nav)
            showDialogError(nav, kTimedOut);
    });
    struct Finish {
        std::shared_ptr<bool> flag;
        ~Finish() { *flag = true; }
    } finish{finished};
    auto fail = [&](const QString& message) {
        if (spinner)
            spinner->close();
        if (self)
            self->showLookUpFailure(kind, message, text);
    };

    const std::optional<QString> code = dhl::lookupCode(text);
    if (!code) {
        fail(kInvalidCode);
        co_return;
    }
    try {
        std::optional<QString> userId;
        if (kind == Lookup::Waybill)
            userId = co_await dhl::userIdForWaybill(*code);
        else
            userId = co_await dhl::userIdForImei(*code);
        if (!self)
            co_return;
        if (!userId) {
            fail(kReadFailure);
            co_return;
        }
        std::optional<Customer> customer = co_await auth()->getCustomerInfos(*userId, Auth::ReadFailure::Thrown);
        if (!self)
            co_return;
        if (!customer) {
            fail(kReadFailure);
            co_return;
        }
        // The form takes the route: the dialog and the spinner close with this page. The codes
        // scanned meanwhile were not looked up: the form says so.
        if (Navigator* n = Navigator::of(this)) {
            QStringList held;
            for (const HeldScan& h : std::exchange(heldScans_, {}))
                held << h.text;
            auto* form = new ReprisePage(user(), auth(), std::move(*customer));
            n->replace(form);
            if (!held.isEmpty())
                showDialogError(form, dhl::notLookedUpMessage(held));
        }
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        fail(kReadFailure);
    }
}

} // namespace znt::gui

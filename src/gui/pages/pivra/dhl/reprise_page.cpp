/*
 * Builds the trade-in page for one customer: a price banner above a scrolling area with three
 * columns of cards (contact, DHL data with the trade-in form, notes) and a photo card across the
 * width, all inside a scaffold with back and check actions. Each edit to the form's switches,
 * grade choices or supplement writes into `form_` or `customer_`, and `priceInputChanged` then
 * reprices and redraws the banner. The check action validates, asks for confirmation, then runs
 * the save hook. By default that hook builds a `SaveChain` that calls back into this page to show
 * progress, spinners, the QR dialog, messages and a trade-in kept from an earlier send. `saving_`
 * and `progressStep_` keep a second save from starting while one runs.
 */
#include "gui/pages/pivra/dhl/reprise_page.h"

#include "cloud/cloud.h"
#include "cloud/storage_download.h"
#include "error.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/progress_overlay.h"
#include "gui/pages/pivra/dhl/radio_choice.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/fitted_font.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/navigator.h"
#include "gui/tools/open_files_dialog.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/section_title.h"
#include "gui/tools/toast.h"
#include "gui/tools/toggle_switch.h"
#include "gui/tools/url_launcher.h"
#include "tradein/contract_rows.h"
#include "tradein/qr_code.h"
#include "tradein/trade_in_form_texts.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace znt::gui {

namespace {

// The cap `addPhotos` enforces; the same number appears in the photo counter and in the button's
// hint text.
constexpr int kMaxPhotos = 10;
// Notes longer than this are cut on input, and the counter shows n/5000.
constexpr int kMaxNoteLength = 5000;
// The strip's fixed height; thumbnails are scaled to 40 less, 260 px, and each tile adds 14 px for
// its remove button.
constexpr int kStripHeight = 300;

// A colour as a "#AARRGGBB" string, so that style sheets keep its alpha.
QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

// One hook shared by every page, held in a function-local static. It is empty until `setSaveInfos`
// sets it, and `saveInfos` falls back to `runSaveChain` while it is empty.
ReprisePage::SaveInfos& saveHook()
{
    static ReprisePage::SaveInfos hook;
    return hook;
}

// The capture boundary of the QR dialog: as wide as the dialog's content, kQrCodePoints
// high, the code centred across it on no background.
class QrBoundary : public QWidget {
public:
    explicit QrBoundary(std::optional<QrModules> code) : code_(std::move(code))
    {
        setObjectName(QStringLiteral("qrBoundary"));
        // The width comes from the dialog's layout; only the height is fixed to the code's side.
        setFixedHeight(kQrCodePoints);
    }
    // Without a code, `qrCaptureWidth` reports nothing to capture.
    bool hasCode() const { return code_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // With no code, the boundary stays blank but keeps its height, so the dialog's size does
        // not depend on the code.
        if (!code_)
            return;
        QPainter painter(this);
        // The code is centred horizontally. For example, a 400 px boundary with a 200-point code
        // would place it at x = 100.
        paintQrCode(painter, QRectF((width() - kQrCodePoints) / 2.0, 0, kQrCodePoints, kQrCodePoints), *code_);
    }

private:
    std::optional<QrModules> code_;
};

// A white card with rounded corners, raised by a shadow.
QFrame* card(QVBoxLayout*& layout)
{
    // The caller receives, through the reference, the layout to fill. Its top margin is 0; the
    // notes and photo cards, which start without a section title, set their own margins.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("formCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#formCard { background: white; border-radius: 10px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    frame->setGraphicsEffect(shadow);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(0);
    return frame;
}

QFrame* divider()
{
    auto* d = new QFrame;
    d->setFixedHeight(1);
    d->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(colors::greyLightColor)));
    return d;
}

// Plain text, so that customer values holding "<" or "&" show literally. The object name is set
// only when one is given, which lets tests find the labels that carry one.
QLabel* label(const QString& text, const QString& style, const QString& name = {})
{
    auto* l = new QLabel(text);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// The text as shown in a narrow column, with places to break a long word (a zero-width space:
// nothing shown). An e-mail address breaks after its "@", so that its domain stays whole; a long
// part breaks before its dots and after its hyphens, slashes and underscores; a piece that is still
// long, or a value that is one code of more than a few characters (a tracking number, an IBAN, an
// IMEI), may break anywhere, so that it never runs out of its column. Short words are left as they
// are: in a text of several words (a date and time, an address) they go whole to the next line.
QString breakable(const QString& text)
{
    constexpr qsizetype kLongPiece = 12;
    constexpr qsizetype kLongCode = 6;
    const QChar zwsp(0x200B);
    // Judged on the whole text: inside a text of several words, a digit piece of 7 to 12
    // characters, such as a postcode followed by a date, is left whole.
    const bool oneWord = std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    auto isLong = [oneWord](QStringView piece) {
        return piece.size() > kLongPiece
            || (oneWord && piece.size() > kLongCode
                && std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.isDigit(); }));
    };
    // `w` cut after each character `after` gives true for and before each `before` gives true for.
    auto cut = [](QStringView w, auto before, auto after) {
        QList<QStringView> pieces;
        qsizetype start = 0;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // The `i > start` test keeps a cut char at the start of a piece from producing an
            // empty piece before it; the char itself opens the next piece.
            if (before(w[i]) && i > start) {
                pieces << w.mid(start, i - start);
                start = i;
            }
            // An "after" char stays at the end of its piece, so "@" or "-" ends the line rather
            // than starting the next one.
            if (after(w[i])) {
                pieces << w.mid(start, i + 1 - start);
                start = i + 1;
            }
        }
        if (start < w.size())
            pieces << w.mid(start);
        return pieces;
    };
    auto never = [](QChar) { return false; };
    auto anywhere = [&](QStringView piece) {
        QString out;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            // No break point is put before a low surrogate, so a character outside the BMP is
            // never split between its two halves.
            if (i > 0 && !piece[i].isLowSurrogate())
                out += zwsp;
            out += piece[i];
        }
        return out;
    };
    auto part = [&](QStringView p) {
        if (!isLong(p))
            return p.toString();
        QStringList out;
        const auto isDot = [](QChar c) { return c == QLatin1Char('.'); };
        const auto isJoint = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('_'); };
        for (QStringView piece : cut(p, isDot, isJoint))
            out << (isLong(piece) ? anywhere(piece) : piece.toString());
        // The pieces are joined with zero-width spaces, so the shown text keeps every original
        // character.
        return out.join(zwsp);
    };
    auto word = [&](QStringView w) {
        QStringList out;
        // Only "@" splits a word at this level: the domain after it is treated as one part and
        // keeps its dots together unless it is long.
        for (QStringView p : cut(w, never, [](QChar c) { return c == QLatin1Char('@'); }))
            out << part(p);
        return out.join(zwsp);
    };
    QString out;
    qsizetype start = 0;
    // The loop runs to `text.size()` inclusive, so that the last word is flushed. Each whitespace
    // char is copied as it was, so the original spacing survives.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace())
            continue;
        out += word(QStringView(text).mid(start, i - start));
        if (i < text.size())
            out += text[i];
        start = i + 1;
    }
    return out;
}

QPushButton* roundButton(const QString& text, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // 50 high, so the corner radius of 25 makes round ends.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 16px; font-weight: bold;"
                                    " border: none; border-radius: 25px; min-height: 34px; padding: 8px 18px; }"
                                    " QPushButton:hover { background: %2; }")
                         .arg(css(colors::firstColor), QColor::fromRgba(colors::firstColor).darker(115).name()));
    return b;
}

// A row that puts its value on the clipboard when pressed.
class CopyRow : public QWidget {
public:
    CopyRow(QString value, std::function<void(const QString&)> copy) : value_(std::move(value)), copy_(std::move(copy))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        // Copies only when the release falls inside the row, so a press dragged out of it and
        // released elsewhere copies nothing.
        if (rect().contains(event->position().toPoint()))
            copy_(value_);
    }

private:
    QString value_;
    std::function<void(const QString&)> copy_;
};

// The thumbnail of an attached photo with its remove button at the top right corner.
QWidget* photoTile(const QString& path, const QPixmap& picture, std::function<void()> remove)
{
    // The tile's layout is worked out by hand. The image sits at y 12. The 28 px button sits at x
    // = image width − 16, so it runs to image width + 12, which the tile's width of image + 14
    // holds.
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("photoTile"));
    tile->setToolTip(QFileInfo(path).fileName());
    auto* image = new QLabel(tile);
    image->setObjectName(QStringLiteral("photoImage"));
    image->setAlignment(Qt::AlignCenter);
    const int h = kStripHeight - 40;
    if (!picture.isNull()) {
        // The height is fixed at 260, and the width follows the photo's ratio.
        const QPixmap scaled = picture.scaledToHeight(h, Qt::SmoothTransformation);
        image->setPixmap(scaled);
        image->setFixedSize(scaled.size());
    } else { // a file that is no readable image: its icon and name
        // The placeholder for an unreadable file is 195 × 260 (260 × 3 / 4), the size of a
        // portrait photo.
        image->setFixedSize(h * 3 / 4, h);
        image->setText(QFileInfo(path).fileName());
        image->setWordWrap(true);
        image->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px;")
                                 .arg(css(colors::greyLightColor), css(colors::grey600)));
        auto* fileIcon = new QLabel(image);
        fileIcon->setPixmap(iconPixmap(IconName::FileOpen, QColor::fromRgba(colors::grey600), 48));
        // The 48 px icon is centred across the placeholder and placed 80 px above its middle (y =
        // 130 − 80 = 50), leaving the name below it.
        fileIcon->move((image->width() - 48) / 2, h / 2 - 80);
    }
    image->move(0, 12);
    auto* removeButton = new QToolButton(tile);
    removeButton->setObjectName(QStringLiteral("removePhotoButton"));
    removeButton->setIcon(icon(IconName::Remove, Qt::white, 18));
    removeButton->setIconSize(QSize(18, 18));
    removeButton->setFixedSize(28, 28);
    removeButton->setCursor(Qt::PointingHandCursor);
    removeButton->setToolTip(QStringLiteral("Retirer la photo"));
    removeButton->setStyleSheet(QStringLiteral("QToolButton { background: #B71C1C; border: none; border-radius: 14px; }"));
    removeButton->move(image->width() - 16, 0);
    // The tile is the connection's context, so the slot is dropped when the tile is deleted by a
    // rebuild.
    QObject::connect(removeButton, &QToolButton::clicked, tile, std::move(remove));
    tile->setFixedSize(image->width() + 14, image->height() + 14);
    return tile;
}

} // namespace

// This replaces the hook for every page, not just one; passing an empty hook brings back the
// default save chain.
void ReprisePage::setSaveInfos(SaveInfos hook) { saveHook() = std::move(hook); }

QCoro::Task<void> ReprisePage::runSaveChain(QPointer<ReprisePage> page, SaveChain::Options options)
{
    // A static coroutine, so it checks that the page still exists before reading its members.
    if (!page)
        co_return;
    // A grade not chosen yet counts as "good" (false) for the chain.
    const SaveChain::Grades grades{page->form_.screenToReplace.value_or(false), page->form_.borderToReplace.value_or(false)};
    // Options given without a resend state borrow the page's own `resend_`, so the chain and the
    // back dialog share it.
    if (!options.resend)
        options.resend = page->resend_;
    // The chain keeps its own copy of the customer and goes on to its end without the form.
    std::shared_ptr<SaveChain> chain = SaveChain::make(page->customer_, grades, page->user_.username.value_or(QString()),
                                                       page->auth_, page.data(), page.data(), std::move(options));
    // Awaited here, so that `saveInfos` keeps `saving_` set until the chain's `saveInfos` ends.
    co_await chain->saveInfos();
}

// `form_` is built from `customer_` in the initialiser list. This holds only while `customer_` is
// declared before `form_` in the class, since members are initialised in declaration order.
ReprisePage::ReprisePage(User user, std::shared_ptr<Auth> auth, Customer customer, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), customer_(std::move(customer)),
      form_(openingForm(customer_))
{
    setObjectName(QStringLiteral("reprisePage"));
    // The page itself can hold focus: Enter in the supplement gives it back here, and back
    // requests then arrive in `keyPressEvent`.
    setFocusPolicy(Qt::StrongFocus);
    // The form keeps the keyboard itself: the supplement takes it only when clicked or reached by Tab.
    Navigator::markInputsByHand(this);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(20);
    // Each column lays its cards out top to bottom with a trailing stretch, so cards keep their
    // natural height at the top. The 5 : 6 : 5 stretches split, say, 1600 px less the 40 px of
    // spacing into 487, 585 and 487.
    auto column = [&](std::initializer_list<QWidget*> cards, int stretch) {
        auto* w = new QWidget;
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // widths in proportion to the stretches
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(20);
        for (QWidget* c : cards)
            l->addWidget(c);
        l->addStretch(1);
        columns->addWidget(w, stretch);
    };
    // The middle column a little wider: its codes (the parcel number, the waybill, the IMEI) stand
    // whole on one line beside their label and button.
    column({buildContactCard()}, 5);
    column({buildDhlCard(), buildFormCard()}, 6);
    column({buildNotesCard()}, 5);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("repriseContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);
    contentLayout->setSpacing(20);
    contentLayout->addLayout(columns);
    // The photo card lies under the three columns and spans their full width.
    contentLayout->addWidget(buildPhotosCard());
    contentLayout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("repriseScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#repriseContent { background: #FAFAFA; }"
                                         " QScrollBar:vertical { width: 10px; background: transparent; }"
                                         " QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 40px; }"
                                         " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }")
                              .arg(css(colors::firstColor)));

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // The banner stays outside the scroll area, so the price stays in view while the form scrolls.
    bodyLayout->addWidget(buildBanner());
    bodyLayout->addWidget(scroll, 1);

    scaffold_ = new PageScaffold(QStringLiteral("Effectuer une reprise"), body);
    // The subtitle is the IMEI being traded in, or empty when the customer has none.
    scaffold_->setSubtitle(customer_.imei.value_or(QString()));
    // The subtitle is styled only if the scaffold exposes a label by that name; otherwise it keeps
    // its default look.
    if (auto* subtitle = scaffold_->findChild<QLabel*>(QStringLiteral("pageSubtitle")))
        subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: 18px;"));
    // The scaffold's back arrow asks for confirmation instead of leaving at once.
    scaffold_->setBackAction([this] { showDialogBack(); });
    auto* check = new QToolButton;
    check->setObjectName(QStringLiteral("checkButton"));
    check->setIcon(icon(IconName::Check, Qt::white, 32));
    check->setIconSize(QSize(32, 32));
    check->setAutoRaise(true);
    check->setCursor(Qt::PointingHandCursor);
    check->setToolTip(QStringLiteral("Vérifier et effectuer la reprise"));
    check->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
    connect(check, &QToolButton::clicked, this, &ReprisePage::checkForm);
    scaffold_->addAction(check);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new MyConnectivityWidgetWrapper(scaffold_));
    // The overlay is a direct child placed outside the layout, so it can cover the scaffold.
    // `setProgressStep` and `resizeEvent` keep it the page's size.
    progress_ = new ProgressOverlay(this);

    // The initial sync: grade marks from the opening form, the first price banner, and a hidden
    // strip, since no photos exist yet.
    refreshGrades();
    refreshBanner();
    refreshPhotos();
}

QWidget* ReprisePage::buildBanner()
{
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("priceBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    QColor pale = QColor::fromRgba(colors::firstColor);
    pale.setAlpha(30);
    banner->setStyleSheet(QStringLiteral("QWidget#priceBanner { background: %1; }").arg(pale.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(0);
    // Each banner piece is plain text in its own colour, so the base, bonus, supplement and total
    // can each be shown or hidden alone.
    auto piece = [&](const QString& name, QRgb colour) {
        auto* l = new QLabel;
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1; background: transparent;").arg(css(colour)));
        return l;
    };
    bannerDevice_ = piece(QStringLiteral("bannerDevice"), colors::blackColor);
    bannerBase_ = piece(QStringLiteral("bannerBase"), colors::blackColor);
    bannerBonus_ = piece(QStringLiteral("bannerBonus"), colors::neon100);
    bannerSupplement_ = piece(QStringLiteral("bannerSupplement"), colors::redColor);
    bannerTotal_ = piece(QStringLiteral("bannerTotal"), colors::blackColor);
    row->addWidget(bannerDevice_);
    row->addStretch(1);
    // The device name sits on the left; the price parts follow the stretch on the right, in
    // reading order.
    for (QLabel* l : {bannerBase_, bannerBonus_, bannerSupplement_, bannerTotal_})
        row->addWidget(l);
    return banner;
}

QWidget* ReprisePage::line(const QString& labelText, const QString& value, std::optional<QRgb> color, bool withDivider,
                           int fontSize, bool code)
{
    // The raw value is copied, not the shown text, so the zero-width spaces added by `breakable`
    // never reach the clipboard.
    auto* row = new CopyRow(value, [this](const QString& copied) {
        QGuiApplication::clipboard()->setText(copied);
        gui::showToast(this, QStringLiteral("Copié dans le presse papier :\n") + copied);
    });
    row->setObjectName(QStringLiteral("infoLine"));
    row->setAccessibleName(labelText);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* halves = new QHBoxLayout;
    halves->setContentsMargins(0, 10, 0, 10);
    halves->setSpacing(12);
    auto* left = label(labelText, QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(css(colors::firstColor)),
                       QStringLiteral("lineLabel"));
    const QString valueColor = css(color.value_or(colors::blackColor));
    QLabel* right = nullptr;
    if (code) {
        // A code stays on one line: `FittedLabel` shrinks it, down to `kSmallestCodeSize`, rather
        // than wrapping.
        right = new FittedLabel(value, fontSize, kSmallestCodeSize, false, Qt::AlignLeft | Qt::AlignVCenter);
        right->setObjectName(QStringLiteral("lineValue"));
        right->setStyleSheet(QStringLiteral("color: %1;").arg(valueColor));
    } else {
        // Other values wrap, with break points from `breakable` so that long words cannot widen
        // the column.
        right = label(breakable(value), QStringLiteral("font-size: %1px; color: %2;").arg(fontSize).arg(valueColor),
                      QStringLiteral("lineValue"));
    }
    // The label ignores the mouse for text selection, so a press reaches the `CopyRow` beneath it.
    right->setTextInteractionFlags(Qt::NoTextInteraction);
    // With an ignored horizontal size policy, a long value cannot push its column wider than its
    // stretch allows.
    right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (code) {
        // The label keeps its own width, the code takes the rest of the row.
        left->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        halves->addWidget(left, 0);
    } else {
        // For plain values, both halves ignore their natural width and share the row equally
        // through their stretch of 1.
        left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        halves->addWidget(left, 1);
    }
    halves->addWidget(right, 1);
    layout->addLayout(halves);
    if (withDivider)
        layout->addWidget(divider());
    return row;
}

QWidget* ReprisePage::buildContactCard()
{
    QVBoxLayout* layout = nullptr;
    QFrame* frame = card(layout);
    layout->addWidget(sectionTitle(QStringLiteral("Coordonnées du client")));
    for (const InfoRow& r : contactRows(customer_))
        layout->addWidget(line(r.label, r.value, r.color));
    return frame;
}

QWidget* ReprisePage::buildDhlCard()
{
    QVBoxLayout* layout = nullptr;
    QFrame* frame = card(layout);
    layout->addWidget(sectionTitle(QStringLiteral("Données DHL")));
    // A customer without DHL data gets empty rows rather than no card.
    const DHL dhl = customer_.dhl.value_or(DHL());
    auto row = [&](QWidget* info, QPushButton* button) {
        auto* r = new QHBoxLayout;
        r->setSpacing(12);
        r->addWidget(info, 1);
        r->addWidget(button, 0, Qt::AlignVCenter);
        layout->addLayout(r);
    };
    auto* shipment = roundButton(QStringLiteral("Voir sur DHL"), QStringLiteral("shipmentTrackingButton"));
    connect(shipment, &QPushButton::clicked, this, [this] {
        // The number is read when the button is pressed, so a customer replaced later through
        // `showCustomer` or `showKeptTradeIn` is the one used.
        openTracking(customer_.dhl ? customer_.dhl->shipmentTrackingNumber : std::nullopt);
    });
    row(line(QStringLiteral("N° d'expédition"), dhl.shipmentTrackingNumber.value_or(QString()), {}, false, 16, true), shipment);
    layout->addWidget(divider());
    auto* package = roundButton(QStringLiteral("Voir sur DHL"), QStringLiteral("packageTrackingButton"));
    connect(package, &QPushButton::clicked, this, [this] {
        openTracking(customer_.dhl ? customer_.dhl->packageTrackingNumber : std::nullopt);
    });
    row(line(QStringLiteral("N° du colis"), dhl.packageTrackingNumber.value_or(QString()), {}, true, 16, true), package);
    auto* labelButton = roundButton(QStringLiteral(" Voir le label "), QStringLiteral("labelButton"));
    connect(labelButton, &QPushButton::clicked, this, &ReprisePage::openLabel);
    row(line(QStringLiteral("Date de création du label"), dateAndTimeText(dhl.creation_date), {}, false), labelButton);
    return frame;
}

// Builds one grade question with two choices: true shows "À remplacer" in red, false shows "Bon
// état". A click writes the value through the member pointer into `form_`, reprices, and re-marks
// every grade. `choices_` keeps each choice with its field for `refreshGrades` and for locking.
QWidget* ReprisePage::gradeRow(const QString& title, std::optional<bool> TradeInForm::*field, const QString& name)
{
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Grade"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(6);
    layout->addWidget(label(title, QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(css(colors::firstColor))));
    auto* choices = new QHBoxLayout;
    choices->setSpacing(24);
    const std::pair<bool, QRgb> options[] = {{true, colors::redColor}, {false, colors::neon100}};
    for (const auto& [value, colour] : options) {
        auto* choice = new RadioChoice(value, value ? QStringLiteral("À remplacer") : QStringLiteral("Bon état"),
                                       QColor::fromRgba(colour));
        choice->setObjectName(name + (value ? QStringLiteral("Replace") : QStringLiteral("Good")));
        // The init-capture copies the structured binding, so each lambda keeps its own choice's
        // value.
        connect(choice, &RadioChoice::clicked, this, [this, field, value = value] {
            form_.*field = value;
            priceInputChanged();
            refreshGrades();
        });
        choices_.append({choice, field});
        choices->addWidget(choice);
    }
    choices->addStretch(1);
    layout->addLayout(choices);
    return row;
}

QWidget* ReprisePage::buildFormCard()
{
    QVBoxLayout* layout = nullptr;
    QFrame* frame = card(layout);
    layout->addWidget(sectionTitle(QStringLiteral("Formulaire de reprise")));
    keptNotice_ = label(keptTradeInNotice(),
                        QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(css(colors::redColor)),
                        QStringLiteral("keptNotice"));
    // Hidden until `showKeptTradeIn` reports a trade-in that was already sent.
    keptNotice_->hide();
    layout->addWidget(keptNotice_);

    auto* imeiRow = new QHBoxLayout;
    imeiRow->addWidget(line(QStringLiteral("IMEI Valide ?"), customer_.imei.value_or(QString()), {}, false, 20, true), 1);
    imeiSwitch_ = new ToggleSwitch(QColor::fromRgba(colors::neon100));
    imeiSwitch_->setObjectName(QStringLiteral("imeiValidSwitch"));
    // The IMEI validity feeds the price, so every toggle reprices.
    connect(imeiSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
        form_.imeiValid = on;
        priceInputChanged();
    });
    imeiRow->addWidget(imeiSwitch_, 0, Qt::AlignVCenter);
    layout->addLayout(imeiRow);
    layout->addWidget(divider());
    layout->addWidget(gradeRow(QStringLiteral("État de l'écran"), &TradeInForm::screenToReplace, QStringLiteral("screen")));
    layout->addWidget(divider());
    layout->addWidget(gradeRow(QStringLiteral("État de la face arrière et des contours"), &TradeInForm::borderToReplace,
                               QStringLiteral("border")));
    layout->addWidget(divider());
    // The Face ID grade is shown only for models that `faceIdDeduction` accepts by name. Otherwise
    // `faceIdToReplace` keeps whatever `openingForm` gave it.
    if (faceIdDeduction(customer_.vorlen_name.value_or(QString()))) {
        layout->addWidget(gradeRow(QStringLiteral("État du Face ID"), &TradeInForm::faceIdToReplace, QStringLiteral("faceId")));
        layout->addWidget(divider());
    }

    auto* lockRow = new QHBoxLayout;
    lockRow->setContentsMargins(0, 10, 0, 10);
    lockRow->addWidget(label(QStringLiteral("Bloqué ") + lockedAccountName(customer_) + QStringLiteral(" ?"),
                             QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(css(colors::firstColor)),
                             QStringLiteral("lockLabel")),
                       1);
    lockSwitch_ = new ToggleSwitch(QColor::fromRgba(colors::neon100));
    lockSwitch_->setObjectName(QStringLiteral("lockSwitch"));
    // The lock state is stored without calling `priceInputChanged`, so toggling it leaves the
    // banner as it is.
    connect(lockSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { form_.blockedOnAccount = on; });
    lockRow->addWidget(lockSwitch_, 0, Qt::AlignVCenter);
    layout->addLayout(lockRow);
    layout->addWidget(divider());

    const QString red = css(colors::redColor);
    layout->addSpacing(10);
    layout->addWidget(label(QStringLiteral("Supplément / Déduction du prix de base"),
                            QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(red)));
    auto* supplementRow = new QHBoxLayout;
    // The field opens with the supplement the customer already carries, so reopening the form
    // shows it again.
    supplement_ = new QLineEdit(customer_.added_price ? supplementText(*customer_.added_price) : QString());
    supplement_->setObjectName(QStringLiteral("supplementField"));
    supplement_->setPlaceholderText(QStringLiteral("- 15.5"));
    supplement_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QColor hint = QColor::fromRgba(colors::redColor);
    hint.setAlpha(110);
    supplement_->setStyleSheet(QStringLiteral("QLineEdit { font-size: 16px; color: %1; border: none; border-bottom: 1px solid %1;"
                                              " background: transparent; padding: 4px 0; }"
                                              " QLineEdit:disabled { color: %2; border-bottom-style: dotted; }")
                                   .arg(red, hint.name(QColor::HexArgb)));
    QPalette p = supplement_->palette();
    // The placeholder uses the faded red, so a sample value is not taken for one already typed.
    p.setColor(QPalette::PlaceholderText, hint);
    supplement_->setPalette(p);
    connect(supplement_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each keystroke re-parses the field into `customer_.added_price` and reprices; text that
        // `parseSupplement` does not accept is stored as its result too.
        customer_.added_price = parseSupplement(text);
        priceInputChanged();
    });
    // Enter hands focus back to the page, leaving the field, so later keys go to the form's own
    // handling.
    connect(supplement_, &QLineEdit::returnPressed, this, [this] { setFocus(); });
    supplementRow->addWidget(supplement_, 1);
    supplementRow->addWidget(label(QStringLiteral(" €"), QStringLiteral("font-size: 16px; color: %1;").arg(red)));
    layout->addLayout(supplementRow);
    return frame;
}

QWidget* ReprisePage::buildNotesCard()
{
    QVBoxLayout* layout = nullptr;
    QFrame* frame = card(layout);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    layout->addWidget(label(QStringLiteral("Ajouter des notes sur la reprise envoyée au client par mail."),
                            QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(css(colors::firstColor))));
    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setTabChangesFocus(true); // Tab goes on to the next control, as in every other field
    notes_->setPlaceholderText(
        QStringLiteral("Nous avons dévalué l'appareil de 40€ car l'écran est fissuré, comme en attestent les photos."));
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit { font-size: 16px; border: 1px solid %1; border-radius: 6px;"
                                         " padding: 6px; background: white; }")
                              .arg(css(colors::grey300)));
    QFont noteFont = notes_->font();
    noteFont.setPixelSize(16);
    notes_->setFixedHeight(20 * QFontMetrics(noteFont).lineSpacing() + 16); // 20 lines in view
    layout->addWidget(notes_);
    notesCounter_ = label(QStringLiteral("0/%1").arg(kMaxNoteLength),
                          QStringLiteral("font-size: 12px; color: %1;").arg(css(colors::grey600)), QStringLiteral("notesCounter"));
    notesCounter_->setAlignment(Qt::AlignRight);
    layout->addWidget(notesCounter_);
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        QString text = notes_->toPlainText();
        // A paste of 5200 characters keeps its first 5000; the counter then reads 5000/5000.
        if (text.size() > kMaxNoteLength) { // longer input is cut
            text.truncate(kMaxNoteLength);
            // The blocker stops `setPlainText` from firing `textChanged` again and re-entering
            // this slot.
            const QSignalBlocker quiet(notes_);
            notes_->setPlainText(text);
            notes_->moveCursor(QTextCursor::End);
        }
        // `message_` always holds the notes as cut, never the over-long input.
        message_ = text;
        notesCounter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxNoteLength));
    });
    return frame;
}

QWidget* ReprisePage::buildPhotosCard()
{
    QVBoxLayout* layout = nullptr;
    QFrame* frame = card(layout);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* add = new QPushButton(QStringLiteral("Ajouter des photos de l'appareil"));
    add->setObjectName(QStringLiteral("addPhotosButton"));
    add->setIcon(icon(IconName::AttachFile, Qt::white, 20));
    add->setIconSize(QSize(20, 20));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 15px; font-weight: bold;"
                                      " border: none; border-radius: 20px; min-height: 24px; padding: 8px 18px; }")
                           .arg(css(colors::firstColor)));
    connect(add, &QPushButton::clicked, this, &ReprisePage::addPhotos);
    row->addWidget(add);
    row->addWidget(label(QStringLiteral("(max. 10 images)"), QStringLiteral("font-size: 15px; color: black;")));
    photoCount_ = label(QString(), QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(css(colors::firstColor)),
                        QStringLiteral("photoCount"));
    row->addWidget(photoCount_);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(label(QStringLiteral("Ajoute des photos permettant de justifier le prix de reprise et de compléter les "
                                           "explications indiquées ci-dessus."),
                            QStringLiteral("font-size: 14px; color: %1;").arg(css(colors::greyColor))));

    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("photoStrip"));
    strip->setFixedHeight(kStripHeight);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    photoRow_ = new QWidget;
    photoRow_->setObjectName(QStringLiteral("photoRow"));
    auto* tiles = new QHBoxLayout(photoRow_);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(12);
    // This stretch is the last item in the row and keeps the tiles left-aligned; `refreshPhotos`
    // counts on it staying last.
    tiles->addStretch(1);
    strip->setWidget(photoRow_);
    strip->setStyleSheet(QStringLiteral("QScrollArea, QWidget#photoRow { background: white; }"
                                        " QScrollBar:horizontal { height: 10px; background: transparent; }"
                                        " QScrollBar::handle:horizontal { background: %1; border-radius: 5px; min-width: 40px; }"
                                        " QScrollBar::add-line, QScrollBar::sub-line { width: 0; }")
                             .arg(css(colors::firstColor)));
    photoStrip_ = strip;
    layout->addWidget(strip);
    return frame;
}

void ReprisePage::priceInputChanged()
{
    // Every price input goes through here, so that the price update and the banner never drift
    // apart.
    updatePrice(form_, customer_);
    refreshBanner();
}

void ReprisePage::refreshGrades()
{
    // A choice is marked only when its field equals its value. An unset field matches neither
    // choice, so both stay unmarked.
    for (const auto& [choice, field] : choices_)
        choice->setSelected(form_.*field == choice->value());
}

void ReprisePage::refreshBanner()
{
    // `single` hides the breakdown and leaves the device and total. The bonus and supplement show
    // only when present, and the total is hidden when it is empty.
    const PriceBanner b = priceBanner(form_, customer_);
    bannerDevice_->setText(b.device);
    bannerBase_->setText(b.base);
    bannerBase_->setVisible(!b.single);
    bannerBonus_->setText(b.bonus.value_or(QString()));
    bannerBonus_->setVisible(!b.single && b.bonus);
    bannerSupplement_->setText(b.supplement.value_or(QString()));
    bannerSupplement_->setVisible(!b.single && b.supplement);
    bannerTotal_->setText(b.total);
    bannerTotal_->setVisible(!b.total.isEmpty());
}

void ReprisePage::refreshPhotos()
{
    photoCount_->setText(QStringLiteral("%1/%2").arg(photos_.size()).arg(kMaxPhotos));
    auto* tiles = static_cast<QHBoxLayout*>(photoRow_->layout());
    // Every tile is deleted and rebuilt from `photos_`; only the trailing stretch is kept.
    while (tiles->count() > 1) { // the stretch stays last
        QLayoutItem* item = tiles->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const QString& path : photos_) {
        // Thumbnails are cached by path, so a rebuild decodes only photos added since the last
        // one.
        if (!thumbnails_.contains(path)) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            // The image is read already scaled to 260 px high, with orientation metadata applied.
            // A file that fails to read yields a null pixmap and gets the placeholder tile.
            reader.setScaledSize(reader.size().scaled(QSize(2000, kStripHeight - 40), Qt::KeepAspectRatio));
            thumbnails_.insert(path, QPixmap::fromImage(reader.read()));
        }
        // Tiles are inserted before the stretch, so they stay in the order of `photos_`.
        tiles->insertWidget(tiles->count() - 1, photoTile(path, thumbnails_.value(path), [this, path] { removePhoto(path); }));
    }
    photoStrip_->setVisible(!photos_.isEmpty());
}

void ReprisePage::addPhotos()
{
    QPointer<ReprisePage> self(this);
    const std::optional<QStringList> picked =
        askOpenFiles(this, QStringLiteral("Ajouter des photos de l'appareil"), {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                                               QStringLiteral("png")});
    // The page may be gone once the picker returns, so it is checked through `self` before any
    // member is used.
    if (!self || !picked)
        return;
    // The limit counts the photos attached when the picker returns and every file picked.
    QStringList kept = *picked;
    // With 8 photos attached and 5 picked, 13 > 10, so only the first 2 picked are kept, with a
    // toast. A pick already attached counts toward that cut and is then skipped.
    if (photos_.size() + kept.size() > kMaxPhotos) {
        kept = kept.mid(0, std::max<qsizetype>(0, kMaxPhotos - photos_.size()));
        gui::showLongToast(this, QStringLiteral("Tu ne peux joindre que 10 images maximum."));
    }
    for (const QString& path : kept)
        if (!photos_.contains(path))
            photos_.append(path);
    refreshPhotos();
}

void ReprisePage::removePhoto(const QString& path)
{
    // The thumbnail is dropped too, so adding the same path again reads the file anew.
    photos_.removeAll(path);
    thumbnails_.remove(path);
    // The tile whose button was pressed goes once the press has been handled.
    QMetaObject::invokeMethod(this, [self = QPointer<ReprisePage>(this)] {
        if (self)
            self->refreshPhotos();
    }, Qt::QueuedConnection);
}

void ReprisePage::openTracking(const std::optional<QString>& number)
{
    const std::optional<QUrl> address = trackingAddress(Cloud::instance().settings().dhlTrackingSite, number);
    // Any failed step shows the same error: no address could be built, it is not a platform
    // address, it cannot be opened, or opening fails. The checks stop at the first failure.
    if (!address || !isPlatformAddress(*address) || !canOpenUrl(*address) || !openUrl(*address))
        gui::showDialogError(this, QStringLiteral("L'URL n'a pas pu être atteinte."));
}

void ReprisePage::openLabel()
{
    const std::optional<QString> document = customer_.dhl ? customer_.dhl->document : std::nullopt;
    if (!document) {
        gui::showDialogError(this, QStringLiteral("Il semblerait qu'il n'existe pas de label DHL."));
        return;
    }
    // Parsed in strict mode before the same platform and opener checks as tracking.
    const QUrl address(*document, QUrl::StrictMode);
    if (!isPlatformAddress(address) || !canOpenUrl(address) || !openUrl(address))
        gui::showDialogError(this, QStringLiteral("Erreur lors de la lecture du document."));
}

void ReprisePage::checkForm()
{
    // Ignored while a save runs or the progress layer is up, so the check button cannot start a
    // second save.
    if (saving_ || progressStep_)
        return;
    // `znt::checkForm` returns a message only when the form is incomplete or invalid; with no
    // message, the confirmation follows.
    if (const std::optional<QString> message = znt::checkForm(form_, customer_)) {
        gui::showDialogError(this, *message);
        return;
    }
    showDialogConfirmation();
}

void ReprisePage::showDialogConfirmation()
{
    // The handle is shared so that the Confirm button's lambda can close a dialog that is only
    // created after the spec that holds it.
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.message = QStringLiteral("Es-tu certain de vouloir effectuer la reprise ?");
    spec.cornerRadius = 10;
    spec.buttons = {cancelButton(handle),
                    DialogButton{QStringLiteral("Confirmer"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor), [this, handle] {
                                     if (*handle)
                                         (*handle)->close();
                                     // The dialog closes before the save starts, so that the
                                     // chain's own dialogs and progress are not hidden under it.
                                     saveInfos();
                                 }}};
    *handle = showDialog(this, spec);
    (*handle)->content()->setFixedWidth(400);
}

QCoro::Task<void> ReprisePage::saveInfos()
{
    // A second call while one runs returns at once.
    if (saving_)
        co_return;
    saving_ = true;
    QPointer<ReprisePage> self(this);
    // A hook set through `setSaveInfos` replaces the real chain; otherwise the default runs
    // `runSaveChain` with empty options.
    const SaveInfos hook = saveHook() ? saveHook() : SaveInfos([](QPointer<ReprisePage> page) {
        return runSaveChain(std::move(page), SaveChain::Options());
    });
    try {
        // The hook gets a guarded pointer, since the page can be deleted while the hook runs.
        co_await hook(self);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        if (self)
            gui::showDialogError(self, QStringLiteral("L'erreur suivante est survenue :\n\n") + errorText(e));
    }
    // `saving_` is cleared only on a page that still exists; a failure still clears it after its
    // message.
    if (self)
        self->saving_ = false;
}

// With no step, the layer is hidden and the scaffold enabled again. With a step, the scaffold is
// disabled, and the layer is filled to that step, sized to the page, raised above everything and
// given the keyboard.
void ReprisePage::setProgressStep(std::optional<int> step)
{
    progressStep_ = step;
    scaffold_->setEnabled(!step);
    if (!step) {
        progress_->hide();
        return;
    }
    progress_->setStep(*step);
    progress_->setGeometry(rect());
    progress_->show();
    progress_->raise();
    progress_->setFocus();
}

void ReprisePage::showDialogBack()
{
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    // The question depends on the state of the pending resend, so the operator is warned before
    // leaving a send that is not yet settled.
    spec.message = backQuestion(resend_->pending(), resend_->heldUntil(), resend_->mayBeRecorded());
    spec.cornerRadius = 10;
    spec.buttons = {cancelButton(handle), DialogButton{QStringLiteral("Retour"), QColor::fromRgba(colors::firstColor),
                                                       QColor::fromRgba(colors::whiteColor), [this] { leaveToMenu(); }}};
    // Enter confirms leaving, like the "Retour" button.
    spec.onEnter = [this] { leaveToMenu(); };
    *handle = showDialog(this, spec);
}

void ReprisePage::leaveToMenu()
{
    // Leaving replaces the page; it does not push a new one over it.
    if (Navigator* nav = Navigator::of(this))
        nav->replace(new MenuPage(user_, auth_, 9)); // no page has index 9: the role's home page
}

// Asks whether to replace a contract that is already paid, and resolves true only when "Remplacer"
// is pressed. "Afficher" opens the older contract without closing the question. Cancel, Escape, a
// press outside, or the form's end all resolve false.
QCoro::Task<bool> ReprisePage::replacePaidContract(Contract older)
{
    // Shared so that the button's lambda can still set the answer after the coroutine has
    // suspended.
    auto replace = std::make_shared<bool>(false);
    auto handle = std::make_shared<OverlayHandle>();
    QPointer<ReprisePage> self(this);
    DialogSpec spec;
    spec.title = QStringLiteral("Afficher le contrat ?");
    spec.titleScale = 0.8;
    spec.cornerRadius = 10;
    // The contract's number is shown if present, else its ID, else empty.
    spec.message = paidContractQuestion(older.number.value_or(older.contractID.value_or(QString())));
    spec.opensByItself = true;
    spec.buttons = {cancelButton(handle),
                    DialogButton{QStringLiteral("Afficher"), QColor::fromRgba(colors::neon100), QColor::fromRgba(colors::whiteColor),
                                 [self, older] {
                                     if (self)
                                         self->showOlderContract(older);
                                 }},
                    DialogButton{QStringLiteral("Remplacer"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor), [replace, handle] {
                                     *replace = true;
                                     if (*handle)
                                         (*handle)->close();
                                 }}};
    *handle = showDialog(this, spec);
    if (*handle)
        (*handle)->setObjectName(QStringLiteral("paidContractQuestion"));
    // Closed by its buttons, a press outside, Escape, or with the form: only locals from here on.
    const OverlayHandle dialog = *handle;
    // The wait is for `closed`, with a 250 ms timeout per round; each round re-checks `isOpen`, so
    // a close that happens between rounds still ends the loop. It also ends when the handle no
    // longer points to a dialog.
    while (dialog && dialog->isOpen())
        co_await qCoro(dialog.data(), &Overlay::closed, std::chrono::milliseconds(250));
    co_return *replace;
}

QCoro::Task<void> ReprisePage::showOlderContract(Contract older)
{
    QPointer<ReprisePage> self(this);
    const QString address = older.fileURL.value_or(QString()).trimmed();
    // Created once and kept with the page, so that a downloaded contract stays on disk while the
    // viewer has it open.
    if (!contractFolder_)
        contractFolder_ = std::make_unique<QTemporaryDir>();
    // A directory that could not be created gives no file path; no download is then tried, and the
    // error follows.
    const QString file = contractFolder_->isValid() ? contractFolder_->filePath(contractPdfFileName(older.contractID)) : QString();
    bool saved = false;
    if (!address.isEmpty() && !file.isEmpty()) {
        // The spinner covers the download and is closed whether or not the download succeeds or
        // throws.
        const OverlayHandle spinner = Loading(this);
        try {
            saved = co_await firestorageSaveContract(address, file);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("ERROR : ") + errorText(e));
        }
        if (spinner)
            spinner->close();
    }
    // Checked after the await: the page may have been deleted during the download.
    if (!self)
        co_return;
    if (!saved || !openUrl(QUrl::fromLocalFile(file)))
        gui::showDialogError(self, QStringLiteral("Erreur lors de la lecture du document."));
}

// Moves to the menu and carries along any chain message still open. Those dialogs belong to this
// page and would close with it, so their texts are shown again over the menu.
void ReprisePage::openMenu()
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    // A message belongs to its route: one the operator has not read yet would go with the form.
    QStringList unread;
    // Only messages still open count; ones already dismissed are not shown again.
    for (const ChainMessage& m : std::as_const(chainMessages_))
        if (m.dialog && m.dialog->isOpen())
            unread << m.text;
    auto* menu = new MenuPage(user_, auth_, 8); // no page has index 8: the role's home page
    nav->replace(menu);
    for (const QString& text : std::as_const(unread))
        gui::showDialogError(menu, text);
}

void ReprisePage::showLoading()
{
    // The previous spinner is closed first, so at most one spinner stands over the page.
    closeLoading();
    loading_ = Loading(this);
}

void ReprisePage::closeLoading()
{
    if (loading_)
        loading_->close();
    loading_.clear();
}

// Any open QR dialog is replaced. The content width is the screen width, or the page's if that is
// unknown, less 40, clamped between the code's side and 400. A 1280 px screen gives 1240, which is
// clamped to 400.
void ReprisePage::showQrDialog(const std::optional<QrModules>& code)
{
    closeQrDialog();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* boundary = new QrBoundary(code);
    layout->addWidget(boundary);
    const double available = globals().screenWidth.value_or(width()) - 40; // 20 points from each edge
    content->setFixedWidth(int(std::clamp(available, double(kQrCodePoints), 400.0)));
    DialogSpec spec;
    spec.content = content;
    spec.cornerRadius = 10;
    qrDialog_ = showDialog(this, spec);
    // The boundary is kept so that `qrCaptureWidth` can measure it after layout.
    qrBoundary_ = boundary;
}

std::optional<int> ReprisePage::qrCaptureWidth()
{
    auto* boundary = static_cast<QrBoundary*>(qrBoundary_.data());
    // Reports nothing unless the dialog is still open and holds a code.
    if (!qrDialog_ || !qrDialog_->isOpen() || !boundary || !boundary->hasCode())
        return std::nullopt;
    return boundary->width();
}

void ReprisePage::closeQrDialog()
{
    if (qrDialog_)
        qrDialog_->close();
    qrDialog_.clear();
}

void ReprisePage::showDialogError(const QString& message)
{
    // The handle and text are kept so that `openMenu` can tell which messages are still unread.
    chainMessages_.append({gui::showDialogError(this, message), message});
}

void ReprisePage::showDialogErrorThenMenu(const QString& message)
{
    const OverlayHandle dialog = gui::showDialogError(this, message);
    // The message is recorded even when no dialog opened, but only an open dialog leads on to the
    // menu.
    chainMessages_.append({dialog, message});
    if (!dialog)
        return;
    // Only while the form is still the route shown: a route replaced meanwhile closes its
    // messages too.
    connect(dialog.data(), &Overlay::closed, this, [this] {
        if (Navigator* nav = Navigator::of(this); nav && nav->current() == this)
            openMenu();
    });
}

void ReprisePage::showToast(const QString& message) { gui::showToast(this, message); }

// Only the data changes; the cards built from the old customer keep their text. The DHL buttons
// read the new one when pressed.
void ReprisePage::showCustomer(const Customer& customer) { customer_ = customer; }

std::optional<QString> ReprisePage::unsettledSending() const
{
    // Text is given only while a resend is pending and may already have been recorded.
    if (!resend_->pending() || !resend_->mayBeRecorded())
        return std::nullopt;
    return unsettledTradeInText();
}

// With a kept trade-in, the page takes the sent customer, its two grades and its supplement text,
// and shows the banner as sent. With or without one, the IMEI switch, supplement and grade choices
// are locked or unlocked together, and the notice follows.
void ReprisePage::showKeptTradeIn(const std::optional<Customer>& kept, bool mayBeRecorded)
{
    if (kept) {
        customer_ = *kept;
        const TradeInForm sent = openingForm(customer_);
        // Only the screen and border grades are taken from the sent form; the other fields of
        // `form_` keep their values.
        form_.screenToReplace = sent.screenToReplace;
        form_.borderToReplace = sent.borderToReplace;
        const QSignalBlocker quiet(supplement_); // shown as sent, not priced again
        supplement_->setText(customer_.added_price ? supplementText(*customer_.added_price) : QString());
        refreshGrades();
        refreshBanner();
    }
    const bool locked = kept.has_value();
    imeiSwitch_->setEnabled(!locked);
    supplement_->setEnabled(!locked);
    for (const GradeChoice& c : std::as_const(choices_))
        c.choice->setEnabled(!locked);
    keptNotice_->setText(keptTradeInNotice(mayBeRecorded));
    keptNotice_->setVisible(locked);
}

void ReprisePage::keyPressEvent(QKeyEvent* event)
{
    if (isBackRequest(event)) {
        // A back request is always consumed, but the dialog opens only when no progress layer is
        // up, so leaving mid-save cannot be asked for.
        if (!progressStep_)
            showDialogBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReprisePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the layer covering the whole page, even while it is hidden, so it is already the right
    // size when it shows.
    progress_->setGeometry(rect());
}

} // namespace znt::gui

/*
 * Lays out the buy-back contract as absolutely placed items on A4 pages, measured in points.
 * ContractTypesetter shapes mixed-face text with QTextLayout against a paint device to give widths
 * and heights. Builder sizes the Columns of a Row from those measurements and turns the row into a
 * Block of items. ContractBuilder composes the contract's sections from the customer's fields and
 * translated texts, and flow() stacks them onto pages. checkContractData must pass first, because
 * several sections read the fields it checks without testing them again.
 */
#include "tradein/contract_layout.h"

#include "error.h"
#include "json/field_reader.h"
#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "tradein/translations.h"
#include "util/date_text.h"
#include "util/time_of_day.h"

#include <QBuffer>
#include <QFont>
#include <QMarginsF>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace znt {

using namespace contract_page;

// Joins the runs' texts in order, dropping their faces and colours.
QString ContractText::plain() const
{
    QString out;
    for (const ContractRun& run : runs)
        out += run.text;
    return out;
}

// ---------------------------------------------------------------------------------------
// Typesetting

ContractTypesetter::ContractTypesetter(ContractFonts fonts, QPaintDevice* device)
    : fonts_(std::move(fonts)), device_(device)
{
    // With no device given, the typesetter owns a 72 dpi PDF writer on a private buffer, so
    // measurements match a 72 dpi contract writer. The buffer is opened before the writer that
    // writes to it is made.
    if (!device_) {
        ownBuffer_ = std::make_unique<QBuffer>();
        ownBuffer_->open(QIODevice::WriteOnly);
        ownDevice_ = std::make_unique<QPdfWriter>(ownBuffer_.get());
        ownDevice_->setResolution(72);
        device_ = ownDevice_.get();
    }
}

// Defaulted here, where QBuffer and QPdfWriter are complete types, because the owning unique_ptrs
// need them to destroy their objects.
ContractTypesetter::~ContractTypesetter() = default;

namespace {

QFont faceFont(const ContractFonts& fonts, ContractFace face, double size, QPaintDevice* device)
{
    // The header face uses the header family; Bold and Regular share the main family and differ
    // only in weight.
    QFont font(face == ContractFace::Header ? fonts.headerFamily : fonts.family);
    font.setPointSizeF(size);
    font.setWeight(face == ContractFace::Bold ? QFont::Bold : QFont::Normal);
    // One glyph per character: the bundled face's ligatures ("ti", "tt", "fi") have no text of
    // their own in the PDF, so a reader of the contract would lose those letters.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Rebuilt for the device so its metrics follow the device's resolution.
    return QFont(font, device);
}

} // namespace

// Joins the runs into one string and gives each its own format range, counted in the joined
// string: runs "IMEI : " and "123" give ranges (0, 7) and (7, 3).
void ContractTypesetter::shape(QTextLayout& layout, const ContractText& text, double width) const
{
    QString all;
    QList<QTextLayout::FormatRange> formats;
    for (const ContractRun& run : text.runs) {
        QString part = run.text;
        // QTextLayout breaks lines at QChar::LineSeparator, so each newline becomes one to start a
        // new line inside the single paragraph.
        part.replace(u'\n', QChar::LineSeparator);
        QTextLayout::FormatRange range;
        range.start = int(all.size());
        range.length = int(part.size());
        range.format.setFont(faceFont(fonts_, run.face, text.size, device_));
        range.format.setForeground(QColor::fromRgba(run.colour));
        formats.append(range);
        all += part;
    }
    layout.setText(all);
    // The base font applies wherever no range covers, as in an empty text.
    layout.setFont(faceFont(fonts_, ContractFace::Regular, text.size, device_));
    layout.setFormats(formats);
    QTextOption option;
    // A negative width means unbounded: no wrapping and no alignment, which is how natural width
    // is measured.
    const bool bounded = width >= 0;
    option.setWrapMode(bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    if (bounded)
        option.setAlignment(text.rightAligned ? Qt::AlignRight : text.justified ? Qt::AlignJustify : Qt::AlignLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // 1e6 points is wider than any contract line, so unbounded text stays on its lines.
        line.setLineWidth(bounded ? width : 1e6);
        line.setPosition(QPointF(0, y));
        // Lines are stacked with no extra leading, so a text's height is the sum of its line
        // heights.
        y += line.height();
    }
    layout.endLayout();
}

double ContractTypesetter::naturalWidth(const ContractText& text) const
{
    QTextLayout layout;
    shape(layout, text, -1);
    double width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    // For example, 123.451 becomes 123.46.
    return std::ceil(width * 100) / 100; // a hair more, so the same text never wraps in it
}

// Shaped at `width`, so the height counts wrapped lines; with -1 it is the height of the unwrapped
// text.
double ContractTypesetter::height(const ContractText& text, double width) const
{
    QTextLayout layout;
    shape(layout, text, width);
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
}

double ContractTypesetter::lineHeight(double size) const
{
    // One space in the Regular face gives the height of one line of this size, which turns
    // blank-line counts into points.
    ContractText empty{{{QStringLiteral(" ")}}, size};
    return height(empty, -1);
}

// ---------------------------------------------------------------------------------------
// Checks

void checkContractData(const Customer& customer)
{
    // Each check guards a field the layout reads without testing it: total() dereferences
    // phone_value, and device() indexes eight timeline steps.
    if (!customer.phone_value)
        throw Error(QStringLiteral("Contrat : le prix de l'appareil (phone_value) manque."));
    // A code of type 2 shows its details instead of an amount, so only the other types need
    // amount_children.
    if (const auto& code = customer.sponsorship_code_child; code && code->type != 2 && !code->amount_children)
        throw Error(QStringLiteral("Contrat : le code de parrainage utilisé n'a pas de montant de bonus (amount_children)."));
    // identities() splits the prefix on " | " to take the dialling code, so a phone needs a prefix
    // of that form; without a phone the prefix is not read.
    if (customer.phone && !customer.phone->isEmpty()
        && !customer.phone_prefix.value_or(QString()).contains(QStringLiteral(" | ")))
        throw Error(QStringLiteral("Contrat : l'indicatif du téléphone (phone_prefix) n'a pas la forme « pays | indicatif »."));
    // device() reads steps 1 to 8 by index.
    if (!customer.timeline || customer.timeline->steps.size() < 8)
        throw Error(QStringLiteral("Contrat : les résultats des tests de l'appareil (timeline) comptent moins de huit étapes."));
}

// ---------------------------------------------------------------------------------------
// Layout

namespace {

constexpr double kBase = 12;
// Points between sections, dropped when a section starts a page.
constexpr double kSpacer = 10;
// Colours are ARGB values with alpha in the top byte, read through QColor::fromRgba.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kBandColour = 0xFFE0E0E0;

// One thing of a column: a text, or a box (an image's place, an empty place, a rule).
struct Piece {
    enum class Kind { Text, Box, Rule };
    Kind kind = Kind::Text;
    ContractText text;
    // Space around the piece inside the column's width; top and bottom add to the column's height.
    QMarginsF padding;
    // Extra lines, each the height of one line of the text's own size, added below a text piece.
    int blankLinesAfter = 0;
    QSizeF box;                          // Box and Rule
    std::optional<ContractImage> image;  // Box: the image shown in it
    QSize pixels;                        // the image's size
    QSizeF area;                         // where in the box the image goes (at its left, centred vertically)
};

// Pieces stacked, all aligned to one side.
struct Column {
    QList<Piece> pieces;
    bool right = false;
    // Used as the column's width instead of measuring its pieces, and never shrunk when the row is
    // too wide.
    std::optional<double> fixedWidth;
    bool sticky = false; // follows the previous column with no spreading gap
};

// Columns side by side.
struct Row {
    QList<Column> columns;
    bool spread = true;     // leftover width between the columns (else all at the left)
    bool topAligned = false; // else centred vertically
    double minGap = 10;     // between spread columns
    std::optional<QRgb> band;
};

struct Block {
    QList<ContractItem> items; // y from the block's top
    // The height of the row's tallest column.
    double height = 0;
};

struct Section {
    QList<Block> blocks;
    // Adds kSpacer above the section unless it starts a page.
    bool spacerBefore = true;
    double height() const
    {
        double h = 0;
        for (const Block& b : blocks)
            h += b.height;
        return h;
    }
};

// Gives the largest rectangle with the image's proportions inside `area`, centred there: 200 × 100
// pixels in a 70 × 70 area scale by 0.35 to 70 × 35, placed 17.5 points down. An empty pixel size
// gives a zero-size rectangle at the centre, with no division by zero.
QRectF fitted(QSize pixels, QRectF area)
{
    if (pixels.isEmpty())
        return QRectF(area.center(), QSizeF(0, 0));
    const double scale = std::min(area.width() / pixels.width(), area.height() / pixels.height());
    const QSizeF size(pixels.width() * scale, pixels.height() * scale);
    return QRectF(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
}

// Turns a Row into a Block, measuring every text with the shared typesetter.
class Builder {
public:
    explicit Builder(const ContractTypesetter& ts) : ts_(ts) {}

    // The widest piece plus its horizontal padding, with each text counted at its unwrapped width.
    double naturalWidth(const Column& column) const
    {
        if (column.fixedWidth)
            return *column.fixedWidth;
        double width = 0;
        for (const Piece& p : column.pieces) {
            const double inner = p.kind == Piece::Kind::Text ? ts_.naturalWidth(p.text) : p.box.width();
            width = std::max(width, inner + p.padding.left() + p.padding.right());
        }
        return width;
    }

    // The column's items at x, `width` wide, from y = 0; gives its height.
    double place(const Column& column, double x, double width, QList<ContractItem>& out) const
    {
        double y = 0;
        for (const Piece& p : column.pieces) {
            // Text wraps to the column width less the piece's padding.
            const double inner = width - p.padding.left() - p.padding.right();
            y += p.padding.top();
            if (p.kind == Piece::Kind::Text) {
                ContractItem item;
                item.kind = ContractItem::Kind::Text;
                item.text = p.text;
                // The column's side sets the flag either way, so right alignment comes only from a
                // right column; justification is kept.
                item.text.rightAligned = column.right;
                const double h = ts_.height(item.text, inner);
                item.box = QRectF(x + p.padding.left(), y, inner, h);
                out.append(item);
                y += h + p.blankLinesAfter * ts_.lineHeight(p.text.size);
            } else {
                // In a right column, boxes sit against the right padding edge; otherwise they sit
                // against the left one.
                const double bx = column.right ? x + width - p.padding.right() - p.box.width() : x + p.padding.left();
                if (p.kind == Piece::Kind::Rule && p.box.height() > 0) {
                    ContractItem rule;
                    rule.kind = ContractItem::Kind::Rule;
                    rule.colour = kBlack;
                    // A rule is a line one point wide, centred in its box and as tall as the box.
                    rule.box = QRectF(bx + p.box.width() / 2 - 0.5, y, 1, p.box.height());
                    out.append(rule);
                } else if (p.image) {
                    // Without an area the image may fill its whole box; a smaller area stays at
                    // the box's left and is centred vertically. A 70 × 70 area in a 100 × 100 box
                    // starts 15 points down.
                    const QSizeF area = p.area.isEmpty() ? p.box : p.area;
                    ContractItem image;
                    image.kind = ContractItem::Kind::Image;
                    image.image = *p.image;
                    image.box = fitted(p.pixels, QRectF(bx, y + (p.box.height() - area.height()) / 2, area.width(), area.height()));
                    out.append(image);
                }
                // A box with no image, or a rule of zero height, only adds its height as empty
                // space.
                y += p.box.height();
            }
            y += p.padding.bottom();
        }
        return y;
    }

    Block build(const Row& row) const
    {
        const qsizetype n = row.columns.size();
        int openings = 0;
        // Each non-sticky column after the first opens one gap; the first column never does.
        for (qsizetype i = 1; i < n; ++i)
            openings += row.columns[i].sticky ? 0 : 1;
        // Room kept for the gaps when checking whether the natural widths fit.
        const double gaps = row.spread ? row.minGap * openings : 0;

        // Natural widths; when they do not fit, the flexible columns share what is left, the
        // narrow ones keeping their width.
        QList<double> widths;
        double fixedTotal = 0;
        QList<qsizetype> flexible;
        for (qsizetype i = 0; i < n; ++i) {
            widths.append(naturalWidth(row.columns[i]));
            if (row.columns[i].fixedWidth)
                fixedTotal += widths[i];
            else
                flexible.append(i);
        }
        double total = 0;
        for (double w : widths)
            total += w;
        // Flexible columns are taken narrowest first, each capped at an even share of what is
        // left, so room a narrow one leaves passes to the wider ones. With 100 points for widths
        // 20, 60 and 90: 20 stays, 60 gets min(60, 40) = 40, and 90 gets the last 40.
        if (total > kContentWidth - gaps && !flexible.isEmpty()) {
            double left = std::max(0.0, kContentWidth - gaps - fixedTotal);
            std::sort(flexible.begin(), flexible.end(), [&](qsizetype a, qsizetype b) { return widths[a] < widths[b]; });
            for (qsizetype k = 0; k < flexible.size(); ++k) {
                const double share = left / double(flexible.size() - k);
                double& w = widths[flexible[k]];
                w = std::min(w, share);
                left -= w;
            }
        }

        double used = 0;
        for (double w : widths)
            used += w;
        // A spread row shares what the columns leave of the content width equally among its
        // openings, so when the columns fit, the last one ends at the right edge. Without
        // spreading, the columns follow one another from x = 0.
        const double gap = row.spread && openings > 0 ? std::max(0.0, kContentWidth - used) / openings : 0;

        Block block;
        QList<QList<ContractItem>> placed(n);
        QList<double> heights;
        double x = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0 && !row.columns[i].sticky)
                x += gap;
            heights.append(place(row.columns[i], x, widths[i], placed[i]));
            x += widths[i];
            block.height = std::max(block.height, heights[i]);
        }
        // The band spans the full content width and the row's height; it goes behind the columns
        // once flow() has sorted the page.
        if (row.band) {
            ContractItem band;
            band.kind = ContractItem::Kind::Band;
            band.colour = *row.band;
            band.box = QRectF(0, 0, kContentWidth, block.height);
            block.items.append(band);
        }
        for (qsizetype i = 0; i < n; ++i) {
            // Shorter columns are centred in the row's height unless the row is top-aligned.
            const double dy = row.topAligned ? 0 : (block.height - heights[i]) / 2;
            for (ContractItem item : placed[i]) {
                item.box.translate(0, dy);
                block.items.append(item);
            }
        }
        return block;
    }

private:
    const ContractTypesetter& ts_;
};

// ---------------------------------------------------------------------------------------

ContractText text(QString s, ContractFace face, double scale, QRgb colour = kBlack)
{
    // A text of one run whose size is kBase × scale.
    ContractText t;
    t.runs.append(ContractRun{std::move(s), face, colour});
    t.size = kBase * scale;
    return t;
}

Piece textPiece(ContractText t, QMarginsF padding = {})
{
    Piece p;
    p.text = std::move(t);
    p.padding = padding;
    return p;
}

Piece boxPiece(QSizeF box, std::optional<ContractImage> image = std::nullopt, QSize pixels = {}, QSizeF area = {})
{
    Piece p;
    p.kind = Piece::Kind::Box;
    p.box = box;
    p.image = image;
    p.pixels = pixels;
    p.area = area;
    return p;
}

Column column(QList<Piece> pieces, bool right = false)
{
    Column c;
    c.pieces = std::move(pieces);
    c.right = right;
    return c;
}

Column fixedColumn(double width, QList<Piece> pieces, bool right = false)
{
    Column c = column(std::move(pieces), right);
    c.fixedWidth = width;
    return c;
}

// A sticky column gets no gap before it, so it stays against its neighbour whatever width is left
// over.
Column sticky(Column c)
{
    c.sticky = true;
    return c;
}

Row row(QList<Column> columns)
{
    Row r;
    r.columns = std::move(columns);
    return r;
}

// Columns packed from the left with no gaps, top-aligned unless told otherwise.
Row leftRow(QList<Column> columns, bool topAligned = true)
{
    Row r = row(std::move(columns));
    r.spread = false;
    r.topAligned = topAligned;
    return r;
}

Row banded(Row r)
{
    r.band = kBandColour;
    return r;
}

// An absent value prints as empty text.
QString shown(const std::optional<QString>& value) { return value.value_or(QString()); }
QString shown(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

// `decimals` decimals, halves away from zero.
QString fixed(double value, int decimals)
{
    // With 1.25 and one decimal, 12.5 rounds away from zero to 13, giving "1.3"; -0.004 with two
    // decimals rounds to minus zero, which is reset below.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // never "-0.00"
    return QString::number(rounded, 'f', decimals);
}

// Builds each section from the customer, translations, company identity and image sizes, then
// flows the sections onto pages.
class ContractBuilder {
public:
    ContractBuilder(const Customer& customer, const Translations& texts, const CompanyIdentity& company,
                    const ContractImageSizes& images, const ContractTypesetter& ts)
        : c_(customer), texts_(texts), company_(company), images_(images), b_(ts)
    {
    }

    ContractLayout build(const QString& number, const DateTime& date)
    {
        QList<Section> sections;
        sections.append(header(number, date));
        sections.append(parties());
        sections.append(identities());
        // The identities follow the parties' headings with no spacer between them.
        sections.last().spacerBefore = false;
        sections.append(payment());
        sections.append(device());
        sections.append(total());
        sections.append(buyerCommitments());
        sections.append(sellerCommitments());
        sections.append(signatures(date));
        sections.first().spacerBefore = false;
        return flow(sections);
    }

private:
    const QString& T(const char* key) const { return texts_.text(c_.language, QString::fromLatin1(key)); }

    Section section(std::initializer_list<Row> rows) const
    {
        Section s;
        for (const Row& r : rows)
            s.blocks.append(b_.build(r));
        return s;
    }

    Section header(const QString& number, const DateTime& date) const
    {
        const double s = 0.9;
        // The title lines are stuck to the QR code and right-aligned; the brand logo is stuck to
        // the company logo, so the row's only opening, and all the leftover width, falls before
        // the QR code.
        Column lines = sticky(column({textPiece(text(T("contract_1a"), ContractFace::Header, s)),
                                      textPiece(text(number, ContractFace::Bold, s)),
                                      textPiece(text(T("contract_2") + QStringLiteral(" ") + ShowDate(date, {.separator = QStringLiteral(" / ")}),
                                                     ContractFace::Header, s))},
                                     true));
        Piece logo = boxPiece({100, 100}, ContractImage::CompanyLogo, images_.companyLogo);
        logo.padding = QMarginsF(0, 0, 20, 0);
        Piece qr = boxPiece({70, 70}, ContractImage::QrCode, images_.qrCode);
        qr.padding = QMarginsF(0, 0, 20, 0);
        // The brand logo's 70 × 70 area sits at the left of its 100 × 100 box, centred vertically.
        return section({row({column({logo}), sticky(column({boxPiece({100, 100}, ContractImage::BrandLogo, images_.brandLogo, {70, 70})})),
                             column({qr}), lines})});
    }

    Section parties() const
    {
        const double s = 0.9;
        return section({row({column({textPiece(text(T("contract_5a"), ContractFace::Bold, s))}),
                             column({textPiece(text(T("contract_8a"), ContractFace::Regular, s))}),
                             column({textPiece(text(T("contract_7a"), ContractFace::Bold, s))})})});
    }

    Section identities() const
    {
        auto line = [](QString s) { return textPiece(text(std::move(s), ContractFace::Regular, 0.9)); };
        QList<Piece> customer{
            line(T("contract_6") + QStringLiteral(" : ") + shown(c_.firstname) + QStringLiteral(" ") + shown(c_.lastname)),
            line(shown(c_.street) + QStringLiteral(", ") + shown(c_.street_number)),
            line(shown(c_.postal_code) + QStringLiteral(" - ") + shown(c_.city)),
            line(shown(c_.country) + QStringLiteral(" - ") + shown(c_.country_code).toUpper()),
        };
        // Two blank lines separate the postal address from the phone and e-mail.
        customer.last().blankLinesAfter = 2;
        if (c_.phone && !c_.phone->isEmpty())
            customer.append(line(shown(c_.phone_prefix).section(QStringLiteral(" | "), 1, 1) + *c_.phone));
        customer.append(line(shown(c_.email)));
        const QList<Piece> company{
            line(company_.legalName),
            line(company_.street),
            line(company_.postcode + QStringLiteral(" - ") + company_.town),
            line(T("belgium") + QStringLiteral(" - BE")),
            line(QStringLiteral("TVA ") + company_.vatNumber),
            line(company_.email),
        };
        // The company's column is right-aligned against the page's right edge.
        return section({row({column(customer), column(company, true)})});
    }

    Section payment() const
    {
        // A missing voucher counts as a bank transfer; only 0 means a voucher.
        const bool transfer = c_.voucher.value_or(1) != 0;
        const QMarginsF band(6, 6, 6, 6);
        Section s = section({banded(row({column({textPiece(text(T("payment_method"), ContractFace::Bold, 1.0), band)}),
                                         column({textPiece(text(transfer ? T("bank_transfer") : T("coupon"), ContractFace::Regular, 1.0), band)},
                                                true)}))});
        if (transfer)
            s.blocks.append(b_.build(row({column({textPiece(text(T("iban") + QStringLiteral(" : ") + shown(c_.iban), ContractFace::Regular, 0.9),
                                                            QMarginsF(10, 5, 10, 0))})})));
        if (const auto& code = c_.sponsorship_code_child) {
            // A type 2 code shows its details text; any other type shows its amount with one
            // decimal, so 5 gives "+ 5.0 €".
            const QString bonus = code->type == 2 ? shown(code->details)
                                                  : QStringLiteral("+ ") + fixed(code->amount_children.value_or(0), 1) + QStringLiteral(" €");
            // Two fixed 240-point columns keep the code and its bonus at the two sides of the
            // page.
            s.blocks.append(b_.build(row(
                {fixedColumn(240, {textPiece(text(T("parrainage") + QStringLiteral(" : ") + shown(code->code).toUpper(), ContractFace::Regular, 0.9),
                                             QMarginsF(10, 5, 0, 0))}),
                 fixedColumn(240, {textPiece(text(bonus, ContractFace::Regular, 0.9), QMarginsF(0, 5, 10, 0))}, true)})));
        }
        return s;
    }

    QString grade(const std::optional<qint64>& value, const char* prefix, int highest) const
    {
        // A missing or out-of-range grade prints "/"; otherwise the label key is the prefix plus
        // the value, so value 2 with "label_screen_" looks up "label_screen_2".
        if (!value || *value < 1 || *value > highest)
            return QStringLiteral("/");
        return texts_.text(c_.language, QString::fromLatin1(prefix) + QString::number(*value));
    }

    Section device() const
    {
        const QMarginsF line(10, 2, 10, 2);
        auto property = [&](const QString& label, const QString& value) {
            ContractText t;
            t.size = kBase * 0.9;
            // The label is black and the value zntColor, in one text so that they wrap together.
            t.runs = {ContractRun{label + QStringLiteral(" : "), ContractFace::Regular, kBlack}, ContractRun{value, ContractFace::Regular, zntColor}};
            return textPiece(t, line);
        };
        QString model = shown(c_.vorlen_name);
        if (const auto storage = storageGigabytes())
            model += QStringLiteral(" - ") + QString::number(*storage) + QStringLiteral(" Go");

        QList<Piece> properties{
            property(T("imei"), shown(c_.imei)),
            property(T("screen_state"), grade(c_.value_screen, "label_screen_", 3)),
            property(T("border_state"), grade(c_.value_border, "label_border_", 3)),
            property(T("photo_state_1"), grade(c_.value_photo_1, "label_photo_", 2)),
            property(T("photo_state_2"), grade(c_.value_photo_2, "label_photo_", 2)),
        };
        QList<Piece> tests;
        // checkContractData has required at least eight steps, so indexes 0 to 7 exist.
        const auto& steps = c_.timeline->steps;
        for (int i = 1; i <= 8; ++i) {
            const std::optional<qint64> step = fields::integerOf(&steps[std::size_t(i - 1)]);
            // A step of -2 is left out; any result other than 1, a missing one included, reads as
            // failed.
            if (step == -2)
                continue;
            const QString result = step == 1 ? T("test_ok") : T("test_failed");
            tests.append(property(texts_.text(c_.language, QStringLiteral("test_%1").arg(i)), result.toUpper()));
        }
        Piece rule;
        rule.kind = Piece::Kind::Rule;
        // The rule's height grows by 17 points for each listed test, so it follows the length of
        // the test column.
        rule.box = QSizeF(16, 17.0 * double(tests.size()));

        Row details = row({column(properties), fixedColumn(16, {rule}), column(tests)});
        // Both lists start at the top instead of being centred against each other.
        details.topAligned = true;
        return section({banded(row({column({textPiece(text(T("item"), ContractFace::Bold, 1.0), QMarginsF(6, 6, 6, 6))})})),
                        row({column({textPiece(text(model, ContractFace::Bold, 0.9, zntColor), line)})}), details});
    }

    std::optional<qint64> storageGigabytes() const
    {
        // The first "diskSpaceInt" entry wins; missing device info or a missing entry leaves the
        // model without a size.
        if (!c_.device_info || !c_.device_info->infos)
            return std::nullopt;
        for (const auto& [name, value] : *c_.device_info->infos)
            if (name == QStringLiteral("diskSpaceInt"))
                return parseWholeNumber(value);
        return std::nullopt;
    }

    Section total() const
    {
        const QMarginsF band(6, 6, 6, 6);
        return section({banded(row({column({textPiece(text(T("total"), ContractFace::Bold, 1.0), band)}),
                                    column({textPiece(text(fixed(*c_.phone_value, 2) + QStringLiteral(" €"), ContractFace::Regular, 1.0), band)},
                                           true)}))});
    }

    Row heading(const QString& s) const
    {
        // Small text followed by " :", packed to the left.
        return leftRow({column({textPiece(text(s + QStringLiteral(" :"), ContractFace::Regular, 0.8), QMarginsF(0, 0, 0, 3))})});
    }

    Row numbered(const QString& number, const QString& clause) const
    {
        ContractText body = text(clause, ContractFace::Regular, 0.8);
        body.justified = true;
        // A 30-point column for the number beside a 450-point column for the justified clause.
        return leftRow({fixedColumn(30, {textPiece(text(number, ContractFace::Regular, 0.8), QMarginsF(10, 0, 10, 3))}),
                        fixedColumn(450, {textPiece(body, QMarginsF(0, 0, 0, 3))})});
    }

    Section buyerCommitments() const
    {
        const bool transfer = c_.voucher.value_or(1) != 0;
        Section s = section({heading(T("contract_19"))});
        // With a voucher the transfer clause is dropped, and the remaining clause is numbered 1.
        if (transfer)
            s.blocks.append(b_.build(numbered(QStringLiteral("1."), T("contract_20"))));
        s.blocks.append(b_.build(numbered(transfer ? QStringLiteral("2.") : QStringLiteral("1."), T("contract_21"))));
        return s;
    }

    Section sellerCommitments() const
    {
        // A missing consent value counts as no consent and picks the other closing text for clause
        // 3.
        const bool consent = c_.checkbox_comm.value_or(false);
        ContractText closing = text(T("contract_12"), ContractFace::Regular, 0.8);
        closing.justified = true;
        return section({heading(T("contract_9")), numbered(QStringLiteral("1."), T("contract_10")),
                        numbered(QStringLiteral("2."), T("contract_11")),
                        numbered(QStringLiteral("3."), T("contract_22") + QStringLiteral(" ") + (consent ? T("contract_23b") : T("contract_23a"))),
                        leftRow({fixedColumn(480, {textPiece(closing)})})});
    }

    Section signatures(const DateTime& date) const
    {
        const QMarginsF six(6, 6, 6, 6);
        const QMarginsF ten(10, 10, 10, 10);
        const QString place = T("contract_13a") + QStringLiteral(" ") + company_.town + QStringLiteral(", ") + T("contract_13b")
            + QStringLiteral(" ") + ShowDate(date);
        // Without a signature image, a blank 100 × 50 box keeps the customer's place.
        Piece signature = images_.signature ? boxPiece({100, 100}, ContractImage::Signature, *images_.signature) : boxPiece({100, 50});
        signature.padding = ten;
        Piece companySignature = boxPiece({200, 80}, ContractImage::CompanySignature, images_.companySignature);
        companySignature.padding = ten;
        return section({leftRow({column({textPiece(text(place, ContractFace::Regular, 0.9), six)})}),
                        row({column({textPiece(text(T("signature_1a"), ContractFace::Bold, 1.0), six)}),
                             column({textPiece(text(T("signature_2a"), ContractFace::Bold, 1.0), six)}, true)}),
                        row({column({signature}), column({companySignature}, true)})});
    }

    // One flow over as many pages as it takes; a section that does not fit the rest of a page
    // starts the next, and only one taller than a whole page is cut, between its rows.
    static ContractLayout flow(const QList<Section>& sections)
    {
        ContractLayout layout;
        // The layout starts with one page, so even an empty list gives a page.
        layout.pages.append(ContractPage{});
        double y = 0;
        auto newPage = [&] {
            layout.pages.append(ContractPage{});
            y = 0;
        };
        auto put = [&](const Block& block) {
            for (ContractItem item : block.items) {
                item.box.translate(0, y);
                layout.pages.last().items.append(item);
            }
            y += block.height;
        };
        for (const Section& s : sections) {
            // The spacer is dropped at the top of a page.
            const double spacer = s.spacerBefore && y > 0 ? kSpacer : 0;
            // A section that does not fit the rest of the page moves whole to a new page; on an
            // empty page it is placed anyway, and its blocks break across pages below.
            if (y > 0 && y + spacer + s.height() > kContentHeight)
                newPage();
            else
                y += spacer;
            for (const Block& block : s.blocks) {
                // The y > 0 test places a block taller than a page alone on a fresh page, where it
                // overflows, instead of opening empty pages.
                if (y > 0 && y + block.height > kContentHeight)
                    newPage();
                put(block);
            }
        }
        // Bands behind everything else on their page.
        for (ContractPage& page : layout.pages)
            std::stable_partition(page.items.begin(), page.items.end(),
                                  [](const ContractItem& item) { return item.kind == ContractItem::Kind::Band; });
        return layout;
    }

    // Held by reference: the builder must not outlive the customer, translations, company and
    // image sizes it was given.
    const Customer& c_;
    const Translations& texts_;
    const CompanyIdentity& company_;
    const ContractImageSizes& images_;
    Builder b_;
};

} // namespace

ContractLayout layoutContract(const Customer& customer, const QString& number, const DateTime& date,
                              const ContractImageSizes& images, const Translations& texts,
                              const CompanyIdentity& company, const ContractTypesetter& typesetter)
{
    // Checked again here so that the sections' unchecked reads hold for any caller of
    // layoutContract.
    checkContractData(customer);
    return ContractBuilder(customer, texts, company, images, typesetter).build(number, date);
}

} // namespace znt

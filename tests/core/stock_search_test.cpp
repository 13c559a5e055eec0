/*
 * Tests StockSearch, the filter that decides whether a movement or a device row matches the text a
 * user typed. Fixture builds movements and their device rows from compact descriptions, calls
 * refreshSearchKey on each once all are built, and reports as space-separated names which ones a
 * fresh StockSearch shows. The first test checks fixed cases on both views. The second draws
 * random fields and texts and compares every answer with plainMatch, a field-by-field reference,
 * on rows with and without a refreshed key.
 */
#include "stock/stock_search.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace stock = znt::stock;
using znt::DeviceOperation;
using znt::InOutOperation;

// A null pointer gives an absent field, so a fixture can leave any field out.
std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

// Null members become absent fields through opt.
struct Dev {
    const char *imei, *brand, *model;
};
struct Mv {
    const char *type, *user, *task;
    std::vector<Dev> devices;
};

// Movements m1.. with their device rows m1.1, m1.2..., keys built as after a load.
struct Fixture {
    std::vector<znt::InOutOperationPtr> movements;
    std::vector<znt::DeviceOperationPtr> rows;
    std::vector<std::string> rowNames;

    // Movements are named m1, m2... in list order and rows mX.Y, where Y restarts at 1 for each
    // movement; rowNames stays index-aligned with rows.
    explicit Fixture(const std::vector<Mv>& list)
    {
        int m = 0;
        for (const Mv& mv : list) {
            auto o = std::make_shared<InOutOperation>();
            o->operationID = QStringLiteral("m%1").arg(++m);
            o->type = opt(mv.type);
            o->user = opt(mv.user);
            o->task = opt(mv.task);
            int d = 0;
            for (const Dev& dev : mv.devices) {
                auto device = std::make_shared<znt::InOutDevice>();
                device->imei = opt(dev.imei);
                device->brand = opt(dev.brand);
                device->model = opt(dev.model);
                o->devices->push_back(device);
                // Each row is made from its movement and its device as soon as that device joins
                // the movement's list.
                rows.push_back(std::make_shared<DeviceOperation>(DeviceOperation::of(*o, *device)));
                rowNames.push_back("m" + std::to_string(m) + "." + std::to_string(++d));
            }
            movements.push_back(o);
        }
        // Keys are refreshed only after every movement and row is built, the way a load leaves
        // them.
        for (auto& o : movements)
            stock::refreshSearchKey(*o);
        for (auto& r : rows)
            stock::refreshSearchKey(*r);
    }

    // A new StockSearch is made on each call, so nothing carries over between typed texts; the
    // result lists matching ids in order, or "" when none match.
    std::string shownMovements(const QString& typed) const
    {
        stock::StockSearch search;
        std::string out;
        for (const auto& o : movements)
            if (search(*o, typed))
                out += (out.empty() ? "" : " ") + o->operationID->toStdString();
        return out;
    }
    std::string shownRows(const QString& typed) const
    {
        stock::StockSearch search;
        std::string out;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (search(*rows[i], typed))
                out += (out.empty() ? "" : " ") + rowNames[i];
        return out;
    }
};

TEST(StockSearch, EachViewSearchesItsFieldsIgnoringCase)
{
    const Fixture f({
        {"IN", "tom", "Tri", {{"490154203237518", "Apple", "iPhone 12"}, {"F2LXK1", "Apple", "iPad"}}},
        {"OUT", "Martin", "Réparation", {{"356938035643809", "Samsung", "Galaxy S21"}}},
        {"TEST", "Élodie", "contrôle NSYS", {{"353918058394858", "Google", "Pixel 7"}}},
        {"out", "ana", "vente", {}},
        {nullptr, nullptr, nullptr, {{nullptr, nullptr, nullptr}}},
    });
    struct Case {
        const char* typed;
        const char* movements;
        const char* rows;
    };
    // Empty text shows everything, even m5 whose fields are all absent; m4 has no devices, so it
    // never appears among rows. "in" and "IN" both find m1's type and m2's "Martin"; "out" finds
    // m2 and m4's lower-case type, but only m2.1 as a row. Device fields match only in the row
    // view. Typed text never spans two fields, whether glued together or joined by the 0x1f
    // character, and a leading blank is kept, so " 12" matches "iPhone 12".
    const Case cases[] = {
        {"", "m1 m2 m3 m4 m5", "m1.1 m1.2 m2.1 m3.1 m5.1"},
        // Type "IN", and "Martin" whatever the case of the typed text.
        {"in", "m1 m2", "m1.1 m1.2 m2.1"},
        {"IN", "m1 m2", "m1.1 m1.2 m2.1"},
        {"ÉLODIE", "m3", "m3.1"},
        {"élo", "m3", "m3.1"},
        {"out", "m2 m4", "m2.1"},
        // Device fields only in the device view.
        {"4901542", "", "m1.1"},
        {"apple", "", "m1.1 m1.2"},
        {"f2lx", "", "m1.2"},
        {"s21", "", "m2.1"},
        // A text running over two fields matches neither.
        {"tomtri", "", ""},
        {"tom\x1ftri", "", ""},
        {"tri", "m1", "m1.1 m1.2"},
        // Not trimmed: the blank belongs to the text.
        {" 12", "", "m1.1"},
        {"nothing", "", ""},
    };
    // Both views are checked for each typed text, and the text is shown on failure.
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(f.shownMovements(typed), c.movements) << c.typed;
        EXPECT_EQ(f.shownRows(typed), c.rows) << c.typed;
    }
}

// Prints each UTF-16 unit in hex with a trailing comma, so lone surrogates can be seen in failure
// messages.
std::string hex(const QString& s) { std::string o; for (QChar c : s) o += QString::number(c.unicode(), 16).toStdString() + ","; return o; }
// The definition itself, field by field, without keys.
bool plainMatch(const std::vector<std::optional<QString>>& fields, const QString& typed)
{
    // Lower-cased from const strings, as the table holds them: Qt's in-place form of toLower
    // (on a temporary) keeps a lone surrogate that the copying form turns into U+FFFD.
    const QString lowered = typed.toLower();
    // An absent field counts as an empty string, which can contain only an empty text.
    for (const auto& f : fields) {
        const QString field = f.value_or(QString());
        if (field.toLower().contains(lowered))
            return true;
    }
    // With at least one field, an empty text has already matched in the loop, so this line decides
    // only for a list without fields.
    return typed.isEmpty();
}

TEST(StockSearch, GivesWhatTheFieldByFieldDefinitionGives)
{
    // Letters whose lower case differs, a lower case longer than its letter, the separator, a
    // whole surrogate pair and a lone half of one.
    const QString alphabet = QString::fromUtf8("aAéÉİi1 \x1f") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD83D);
    // A fixed seed makes every run draw the same texts, so a failure repeats.
    std::mt19937 rng(7);
    auto text = [&](int maxLength) {
        QString s;
        // The length is drawn from 0 to maxLength inclusive, so empty texts occur.
        const int n = int(rng() % std::uint32_t(maxLength + 1));
        for (int i = 0; i < n; ++i)
            s += alphabet[qsizetype(rng() % std::uint32_t(alphabet.size()))];
        return s;
    };
    auto field = [&]() -> std::optional<QString> {
        // About one field in eight is absent.
        if (rng() % 8 == 0)
            return std::nullopt;
        return text(5);
    };
    for (int i = 0; i < 3000; ++i) {
        DeviceOperation r;
        r.type = field();
        r.user = field();
        r.task = field();
        r.imei = field();
        r.brand = field();
        r.model = field();
        // The movement takes the row's three movement fields, so both views are checked on the
        // same values.
        InOutOperation o;
        o.type = r.type;
        o.user = r.user;
        o.task = r.task;
        // On one draw in four both skip refreshSearchKey, so search must give the plain answer
        // whether or not a key was built.
        if (rng() % 4) { // some rows without a key
            stock::refreshSearchKey(r);
            stock::refreshSearchKey(o);
        }
        // Four typed texts of up to three units each are tried per row, each with a fresh
        // StockSearch.
        for (int k = 0; k < 4; ++k) {
            const QString typed = text(3);
            stock::StockSearch search;
            // ASSERT stops at the first mismatch and prints the row, the typed units and the key
            // bytes so that it can be traced.
            ASSERT_EQ(search(r, typed), plainMatch({r.type, r.user, r.task, r.imei, r.brand, r.model}, typed))
                << "row " << r.toString().toStdString() << " typed " << typed.toStdString() << " " << hex(typed) << " key " << r.searchKey.toHex().toStdString() << " model " << hex(r.model.value_or(QString()));
            ASSERT_EQ(search(o, typed), plainMatch({o.type, o.user, o.task}, typed))
                << "movement typed " << typed.toStdString();
        }
    }
}

} // namespace

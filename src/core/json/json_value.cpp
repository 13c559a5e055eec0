#include "json/json_value.h"

#include "error.h"
#include "json/answer_arena.h"
#include "json/json_writer.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/stream_parser.hpp>

namespace znt::json {

namespace {

std::string_view view(const QByteArray& text) { return {text.constData(), static_cast<std::size_t>(text.size())}; }

[[noreturn]] void throwInvalid(const QString& what, const boost::system::error_code& ec)
{
    throw Error(QStringLiteral("%1 : réponse JSON invalide (%2)").arg(what, QString::fromStdString(ec.message())));
}

bj::value parseInto(std::string_view text, const QString& what, bj::storage_ptr storage)
{
    boost::system::error_code ec;
    bj::value v = bj::parse(bj::string_view(text.data(), text.size()), ec, std::move(storage));
    if (ec)
        throwInvalid(what, ec);
    return v;
}

} // namespace

bj::value parse(std::string_view text, const QString& what) { return parseInto(text, what, {}); }

bj::value parse(const QByteArray& text, const QString& what) { return parse(view(text), what); }

bj::value parseAnswer(std::string_view text, const QString& what)
{
    return parseInto(text, what, bj::make_shared_resource<AnswerArena>());
}

bj::value parseAnswer(const QByteArray& text, const QString& what) { return parseAnswer(view(text), what); }

struct AnswerParser::State {
    bj::stream_parser parser;
    boost::system::error_code error;
};

AnswerParser::AnswerParser() : state_(std::make_unique<State>())
{
    state_->parser.reset(bj::make_shared_resource<AnswerArena>());
}

AnswerParser::~AnswerParser() = default;

void AnswerParser::write(std::string_view piece)
{
    if (!state_->error && !piece.empty())
        state_->parser.write(piece.data(), piece.size(), state_->error);
}

bj::value AnswerParser::finish(const QString& what)
{
    if (!state_->error)
        state_->parser.finish(state_->error);
    if (state_->error)
        throwInvalid(what, state_->error);
    return state_->parser.release();
}

bj::array detached(bj::array&& list) { return bj::array(std::move(list), bj::storage_ptr()); }

bj::array detached(const bj::array& list) { return bj::array(list, bj::storage_ptr()); }

std::string valueAsUtf8(const bj::value& v)
{
    if (v.is_string())
        return std::string(v.get_string());
    if (v.is_double())
        return realText(v.get_double());
    return toJson(v);
}

QString valueAsText(const bj::value& v)
{
    if (v.is_string())
        return toQString(v.get_string());
    return QString::fromStdString(valueAsUtf8(v));
}

} // namespace znt::json

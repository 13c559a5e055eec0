#include "auth/auth.h"

#include "auth/stock_readers.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "json/field_reader.h"
#include "stock/stock_writes.h"

namespace znt {

namespace bj = boost::json;

namespace readers {

namespace {

InOutDevicePtr readDevice(std::string_view key, const bj::object& o)
{
    auto d = std::make_shared<InOutDevice>();
    d->deviceID = fields::text(o, "deviceID");
    d->imei = fields::text(o, "imei");
    d->brand = fields::text(o, "brand");
    d->model = fields::text(o, "model");
    d->deleted = fields::flag(o, "deleted");
    d->storedKey = json::toQString(key);
    return d;
}

} // namespace

std::vector<InOutOperationPtr> inOutOperations(const std::optional<bj::value>& answer)
{
    std::vector<InOutOperationPtr> out;
    if (!answer)
        return out;
    if (!answer->is_object())
        throw Error(QStringLiteral("Opérations de stock : la réponse de la base de données n'est pas un objet JSON."));
    const bj::object& all = answer->get_object();
    out.reserve(all.size());
    for (const auto& entry : all) {
        if (!entry.value().is_object())
            break;
        const bj::object& o = entry.value().get_object();
        if (fields::flag(o, "deleted"))
            continue; // its devices go with it
        auto op = std::make_shared<InOutOperation>();
        op->operationID = fields::text(o, "operationID");
        op->type = fields::text(o, "type");
        op->user = fields::text(o, "user");
        op->task = fields::text(o, "task");
        fields::recordMap(o, "devices", [&](std::string_view key, const bj::object& d) {
            InOutDevicePtr device = readDevice(key, d);
            if (!device->deleted.value_or(false))
                op->devices->push_back(std::move(device));
        });
        if (std::optional<DateTime> date = fields::date(o, "creation_date"))
            op->creationDate = date->toLocal();
        op->deleted = false;
        op->storedKey = json::toQString(entry.key());
        out.push_back(std::move(op));
    }
    return out;
}

} // namespace readers

QCoro::Task<InOutOperationPtr> Auth::getInOutOperation(QString key)
{
    const std::optional<QString> path = dbPath(stock::kOperationsPath, {key});
    if (!path)
        throw Error(QStringLiteral("L'identifiant de l'opération est invalide."));
    GetDataArgs args = GetDataArgs::atPath(*path);
    std::optional<bj::value> answer = co_await firebaseGetData(std::move(args));
    if (!answer)
        co_return InOutOperationPtr();
    bj::object one;
    const QByteArray k = key.toUtf8();
    one[std::string_view(k.constData(), std::size_t(k.size()))] = std::move(*answer);
    std::vector<InOutOperationPtr> read = readers::inOutOperations(bj::value(std::move(one)));
    co_return read.empty() ? InOutOperationPtr() : read.front();
}

QCoro::Task<std::vector<InOutOperationPtr>> Auth::getAllInOutOperations()
{
    GetDataArgs args = GetDataArgs::atPath(stock::kOperationsPath);
    std::optional<bj::value> answer = co_await firebaseGetData(std::move(args));
    co_return readers::inOutOperations(answer);
}

} // namespace znt

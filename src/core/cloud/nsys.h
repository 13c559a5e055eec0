#pragma once

#include "cloud/http.h"

#include <boost/json/value.hpp>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace znt {

// The NSYS device-information service: one form POST per look-up to <base>/DeviceInfo. The
// base address must be https (http only on loopback, for the stand-in); the API key goes only
// into its request header, follows no redirect to another origin and is never printed.
// Made for each look-up; holds nothing between calls.
class Nsys {
public:
    Nsys(Http& http, QString baseUrl, QString apiKey);
    // On the process's Cloud, with the configured address and key.
    static Nsys fromSettings();

    // By `imei` when it is given, else by `serialNumber`. On status 200 the answer decoded
    // (nothing for JSON null); on any other status the text "ERROR: " followed by the answer's
    // body. A request that gets no answer (time-out included), a 200 answer that is no JSON
    // and an address that is not allowed fail the call.
    QCoro::Task<std::optional<boost::json::value>> getDeviceInfo(std::optional<QString> imei,
                                                                 std::optional<QString> serialNumber);

    // "Content-Type", "Accept", "X-API-key", in that order.
    QList<QPair<QByteArray, QByteArray>> setHeaders() const;
    // "Imei=<code>&getAgInfo=False" (or "SerialNumber=..."), each value percent-encoded.
    static QByteArray formBody(const std::optional<QString>& imei, const std::optional<QString>& serialNumber);

private:
    Http& http_;
    QString baseUrl_;
    QString apiKey_;
};

// The brand and model of a device from a look-up's result: any result that is not an object
// holding both "Manufacturer" and "Model", each a text or null, fails (nothing); null gives "".
struct DeviceFacts {
    QString brand;
    QString model;
};
std::optional<DeviceFacts> deviceFacts(const std::optional<boost::json::value>& answer);

} // namespace znt

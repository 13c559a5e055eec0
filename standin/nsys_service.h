#pragma once

#include "http_server.h"

#include <QString>
#include <optional>

namespace standin {

class Standin;

// The NSYS device-information service: POST /ClientApi/DeviceInfo with the form fields
// "Imei" or "SerialNumber" and "getAgInfo"="False", the key in "X-API-key". The state section
// "nsys" holds {"devices": {code: answer}, "special": {code: behaviour}}, a behaviour being
// {"non_json": true}, {"hang": true} (no answer until a reset or the stop), {"delay_ms": N}
// or {"status": N, "body": "..."}. An unknown code gets 404 "Device not found".
class NsysService {
public:
    explicit NsysService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

private:
    Standin& standin_;
};

} // namespace standin

#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QString>

namespace standin {

// Small pieces shared by the stand-ins of the cloud services.

// The error answer of the cloud APIs: {"error":{"code":…,"message":…,"status":…}}.
HttpResponse googleError(int code, const QString& message, const QString& status = {});

// The token of an "Authorization: Bearer <token>" header; empty when there is none.
QByteArray bearerToken(const HttpRequest& request);

// A fresh random token (URL-safe base64 of 32 random bytes).
QByteArray randomToken();

// What the stand-in keeps of a token: its SHA-256, never the token itself.
std::string tokenDigest(const QByteArray& token);

} // namespace standin

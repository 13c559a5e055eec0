#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace testing_support {

// Sets the process's local time zone (TZ) for the life of the object, then puts back the one
// before. Tests use a zone with daylight saving time so that local and UTC forms differ
// whatever the machine's own zone is.
class LocalZone {
public:
    explicit LocalZone(const char* zone = "Europe/Brussels")
        : saved_(qgetenv("TZ")), hadZone_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (hadZone_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray saved_;
    bool hadZone_;
};

} // namespace testing_support

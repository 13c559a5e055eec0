#pragma once

#include "cloud/cloud.h"
#include "cloud/service_account.h"
#include "settings/settings.h"
#include "standin/standin.h"
#include "run_task.h"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

// Settings whose every service address points at `standin`.
znt::Settings standinSettings(const standin::Standin& standin);
boost::json::object standinSettingsJson(const standin::Standin& standin);
// The same for a stand-in known by its announced addresses (`baseUrl` ends with "/").
boost::json::object standinSettingsJson(const QString& baseUrl, const QString& ntpHost, int ntpPort);

// One write to `pathPrefix` that lands after the client gave up on it (its time-out is shorter
// than `lateMs`): applied at once with its answer `lateMs` late, or, `heldOnItsWay`, held and
// applied `lateMs` after it came, with no answer.
standin::Fault lateWrite(QByteArray method, QString pathPrefix, bool heldOnItsWay, int lateMs);

// The service account of the tests: one fresh key per test process (never committed).
const znt::ServiceAccount& testServiceAccount();
// Writes its key file into `folder`, has `standin` trust it and gives the file's path.
QString provideTestServiceAccount(standin::Standin& standin, const QString& folder);

// A Cloud on the test settings, installed as the process instance while it lives, whose
// services are never started: for code that reads the settings and the customer texts but sends
// no request.
class OfflineCloud {
public:
    OfflineCloud();
    ~OfflineCloud();
    OfflineCloud(const OfflineCloud&) = delete;
    OfflineCloud& operator=(const OfflineCloud&) = delete;
    znt::Cloud& cloud() { return *cloud_; }

private:
    std::unique_ptr<znt::Cloud> cloud_;
};

// Puts a file into `standin`'s storage bucket of the tests under `name`, with a new download
// token, and gives its download address, which carries that token.
QString storeFile(standin::Standin& standin, const QString& name, const QByteArray& content, const char* type = "image/png");

// A running in-process stand-in with an empty state, a Cloud pointed at it (installed as the
// process instance) and a preferences store in a temporary folder.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new Cloud, installed in place of the test's, whose requests time out after `ms`.
    void useRequestTimeout(int ms);
    // Replaces the database tree with the JSON text `tree`.
    void setDatabase(const char* tree);
    // The database tree as JSON text.
    std::string databaseJson();

    std::unique_ptr<standin::Standin> standin;
    std::unique_ptr<znt::Cloud> cloud;
    QTemporaryDir tempDir;
    QTemporaryDir keyDir; // the service-account key file, apart from the test's own files

private:
    void installCloud(const boost::json::object& settings);
};

} // namespace testing_support

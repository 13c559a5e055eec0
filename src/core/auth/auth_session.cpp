#include "auth/auth.h"

#include "auth/password_hash.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "models/user.h"
#include "settings/secure_store.h"
#include "util/console.h"

namespace znt {

namespace bj = boost::json;

namespace {

const QString kUsersPath = QStringLiteral("zntools/users");

// The record of `username`, or nothing when the database holds none. A name that cannot be
// a database key names no account: nothing is requested. Throws when the database cannot be
// read or the stored value is not an object.
QCoro::Task<std::optional<bj::object>> readAccount(QString username)
{
    const std::optional<QString> path = dbPath(kUsersPath, {username});
    if (!path)
        co_return std::nullopt;
    GetDataArgs args = GetDataArgs::atPath(*path);
    std::optional<bj::value> value = co_await firebaseGetData(std::move(args));
    if (!value)
        co_return std::nullopt;
    if (!value->is_object())
        throw Error(QStringLiteral("Compte %1 : la valeur enregistrée n'est pas un objet.").arg(username));
    co_return std::move(value->get_object());
}

// Keeps the session for the next start, as the vendor's client does; a store that fails only
// costs that start its automatic sign-in.
QCoro::Task<void> keepSession(QString refreshToken)
{
    try {
        const bool kept = co_await Cloud::instance().secureStore().write(Auth::kSessionKey, refreshToken);
        if (!kept)
            printLine(QStringLiteral("La session n'a pas pu être conservée pour le prochain démarrage."));
    } catch (const std::exception& e) {
        printLine(errorText(e));
    }
}

// The client that holds the process's session keeps each refresh token the service rotates
// in, not only the one of its sign-in.
void keepRotatedSessions(IdentityClient& client)
{
    client.setRefreshTokenObserver([](const QString& refreshToken) { keepSession(refreshToken); });
}

} // namespace

Auth::Auth(QString webApiKey) : webApiKey_(std::move(webApiKey)) {}

QCoro::Task<Auth::SignInCheck> Auth::checkUsernameAndPassword(QString username, QString password)
{
    try {
        const std::optional<bj::object> record = co_await readAccount(username);
        if (!record)
            co_return SignInCheck{};
        const std::optional<QString> storedName = fields::text(*record, "username");
        const std::optional<QString> storedPassword = fields::text(*record, "password");
        const qint64 state = fields::integer(*record, "state").value_or(0);
        const bool accepted = storedName == username && storedPassword && state >= 0
            && verifyPassword(*storedPassword, password);
        co_return SignInCheck{accepted, accepted && !isPasswordHash(*storedPassword)};
    } catch (const std::exception& e) {
        printLine(QStringLiteral("LOGIN ERROR : ") + errorText(e));
        co_return SignInCheck{};
    }
}

QCoro::Task<bool> Auth::signInWithUsernameAndPassword(QString username, QString password)
{
    const SignInCheck check = co_await checkUsernameAndPassword(std::move(username), std::move(password));
    co_return check.accepted;
}

QCoro::Task<std::optional<QString>> Auth::firebaseSignInAnonymously()
{
    try {
        std::shared_ptr<IdentityClient> client = desktopFirebaseAuth();
        if (!client)
            client = Cloud::instance().makeIdentityClient(webApiKey_);
        // Each call signs up a new anonymous account, so a new user id.
        co_await client->signInAnonymously();
        const std::optional<QString> userId = co_await client->fetchUserId();
        if (!userId)
            co_return std::nullopt;
        desktopFirebaseAuth() = client;
        keepRotatedSessions(*client);
        co_await keepSession(client->refreshToken());
        co_return userId;
    } catch (const std::exception& e) {
        printLine(QStringLiteral("FIREBASE LOGIN ERROR : ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> Auth::resumeSession()
{
    if (const std::shared_ptr<IdentityClient>& held = desktopFirebaseAuth(); held && held->hasSession())
        co_return true;
    try {
        const std::optional<QString> kept = co_await Cloud::instance().secureStore().read(kSessionKey);
        if (!kept || kept->isEmpty())
            co_return false;
        std::shared_ptr<IdentityClient> client = Cloud::instance().makeIdentityClient(webApiKey_);
        client->resumeSession(*kept);
        keepRotatedSessions(*client); // from this first refresh on
        const QString token = co_await client->validIdToken(); // the refresh: fails when the session is gone
        (void)token;
        desktopFirebaseAuth() = client;
        co_return true;
    } catch (const std::exception& e) {
        printLine(QStringLiteral("FIREBASE LOGIN ERROR : ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<DateTime> Auth::recordSignIn(QString username, QString userId, std::optional<QString> passwordToHash)
{
    const std::optional<QString> path = dbPath(kUsersPath, {username});
    if (!path)
        throw Error(QStringLiteral("Identifiant invalide."));
    const DateTime now = co_await Cloud::instance().time().now();
    bj::object update;
    update["userID"] = json::str(userId);
    update["last_connection"] = json::str(now.toString());
    if (passwordToHash)
        update["password"] = json::str(hashPassword(*passwordToHash));
    co_await firebaseUpdateData(std::move(update), *path);
    co_return now;
}

QCoro::Task<User> Auth::getUserInfos(QString username)
{
    const std::optional<bj::object> record = co_await readAccount(username);
    co_return record ? User::fromJson(*record) : User::empty();
}

QCoro::Task<QList<User>> Auth::getAllUsers()
{
    GetDataArgs args = GetDataArgs::atPath(kUsersPath);
    std::optional<bj::value> value = co_await firebaseGetData(std::move(args));
    QList<User> users;
    if (!value)
        co_return users;
    if (!value->is_object())
        throw Error(QStringLiteral("Comptes : la valeur enregistrée n'est pas un objet."));
    fields::recordMapOf(&*value, [&](std::string_view, const bj::object& record) {
        users.append(User::fromJson(record));
    });
    co_return users;
}

QCoro::Task<bool> Auth::signOut()
{
    try {
        SecureStore& store = Cloud::instance().secureStore();
        // The remembered password goes first: left behind a removed login, it would sign the next
        // person at this workstation in as this one with an empty password field. The remembered
        // username stays as a label. The first removal that fails stops the sign-out: the user,
        // told to try again, is still signed in, and when the remembered password could not be
        // removed the stored login is as it was.
        for (const char* key : {"keep_password", "username", "password"}) {
            const bool removed = co_await store.remove(QString::fromLatin1(key));
            if (!removed)
                co_return false;
        }
        co_return true;
    } catch (const std::exception& e) {
        printLine(QStringLiteral("LOGOUT ERROR : ") + errorText(e));
        co_return false;
    }
}

} // namespace znt

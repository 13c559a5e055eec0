#include "standin/realtime_db.h"
#include "standin/standin.h"
#include "standin/token_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("znt-standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of every outside service of ZNT Tools."));
    parser.addHelpOption();
    QCommandLineOption data(QStringLiteral("data"), QStringLiteral("State file (JSON), saved after every change."), QStringLiteral("FILE"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP port (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption webApiKey(QStringLiteral("web-api-key"), QStringLiteral("Web API key the identity service expects."), QStringLiteral("KEY"));
    parser.addOption(data);
    parser.addOption(port);
    QCommandLineOption serviceAccountOut(QStringLiteral("service-account-out"),
                                         QStringLiteral("Service-account key file the token service trusts; a fresh key is "
                                                        "written there when the file does not exist."),
                                         QStringLiteral("FILE"));
    parser.addOption(webApiKey);
    QCommandLineOption nsysApiKey(QStringLiteral("nsys-api-key"), QStringLiteral("API key the NSYS service expects."), QStringLiteral("KEY"));
    parser.addOption(nsysApiKey);
    parser.addOption(serviceAccountOut);
    QCommandLineOption requireSignIn(QStringLiteral("require-sign-in"),
                                     QStringLiteral("Refuse database requests without a valid ID token (\"auth\"), as a "
                                                    "project whose rules want signed-in users does."));
    parser.addOption(requireSignIn);
    parser.process(app);
    if (!parser.isSet(data)) {
        std::fprintf(stderr, "znt-standin: --data FILE is required\n");
        return 2;
    }
    standin::Standin standin;
    if (parser.isSet(webApiKey))
        standin.setWebApiKey(parser.value(webApiKey));
    if (parser.isSet(nsysApiKey))
        standin.setNsysApiKey(parser.value(nsysApiKey));
    QString error;
    if (!standin.start(parser.value(data), quint16(parser.value(port).toUInt()), &error)) {
        std::fprintf(stderr, "znt-standin: %s\n", qPrintable(error));
        return 1;
    }
    standin.database().setRequireSignIn(parser.isSet(requireSignIn)); // the services exist once started
    if (parser.isSet(serviceAccountOut) && !standin.tokens().provideServiceAccountFile(parser.value(serviceAccountOut), &error)) {
        std::fprintf(stderr, "znt-standin: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", standin.announceLine().constData());
    std::fflush(stdout);
    return app.exec();
}

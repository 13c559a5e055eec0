#include "support/standin_fixture.h"

#include "standin/sntp_server.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

namespace {

class SntpServerTest : public testing_support::StandinTest {};

TEST_F(SntpServerTest, AnswersClientRequestsWithTheirVersionAndDropsEveryOtherMode)
{
    struct Case {
        const char* what;
        unsigned char first; // leap, version, mode
        int answeredVersion; // -1: no answer
    };
    const Case cases[] = {
        {"a client of version 4", 0x23, 4},
        {"a client of version 3", 0x1B, 3},
        {"a client of version 1", 0x0B, 1},
        {"symmetric active", 0x21, -1},
        {"a server's answer", 0x24, -1},
        {"a broadcast", 0x25, -1},
    };
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drains the socket so an answer left from an earlier case cannot count for this one.
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
        const int before = standin->sntp().requestCount();
        QByteArray request(48, '\0');
        request[0] = char(c.first);
        request[47] = 0x5A; // its transmit time
        socket.writeDatagram(request, QHostAddress::LocalHost, standin->sntpPort());
        // The stand-in runs on this thread: its answer, if any, comes while this one waits.
        const bool answered = QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, c.answeredVersion < 0 ? 200 : 2000);
        if (c.answeredVersion < 0) {
            EXPECT_FALSE(answered);
            EXPECT_EQ(standin->sntp().requestCount(), before);
            continue;
        }
        ASSERT_TRUE(answered);
        QByteArray answer(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(answer.data(), answer.size());
        ASSERT_EQ(answer.size(), 48);
        // Bits 5 to 3 hold the version and bits 2 to 0 the mode. For example, 0x23 is version 4
        // and mode 3, and the answer must carry mode 4.
        EXPECT_EQ((answer[0] >> 3) & 0x7, c.answeredVersion);
        EXPECT_EQ(answer[0] & 0x7, 4);
        EXPECT_EQ(answer.mid(24, 8), request.mid(40, 8)) << "the request's transmit time as origin";
    }
}

} // namespace

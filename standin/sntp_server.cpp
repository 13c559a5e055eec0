#include "sntp_server.h"

#include "standin.h"

#include <QNetworkDatagram>
#include <QtEndian>
#include <cstring>

namespace standin {

namespace {

void writeNtpTime(qint64 epochMs, uchar* p)
{
    const quint64 secs = quint64(epochMs / 1000 + 2208988800LL);
    const quint64 frac = (quint64(epochMs % 1000) << 32) / 1000;
    qToBigEndian<quint32>(quint32(secs), p);
    qToBigEndian<quint32>(quint32(frac), p + 4);
}

} // namespace

SntpServer::SntpServer(Standin& standin) : QObject(&standin), standin_(standin)
{
    connect(&socket_, &QUdpSocket::readyRead, this, &SntpServer::onReadyRead);
}

bool SntpServer::listen(quint16 port)
{
    return socket_.bind(QHostAddress::LocalHost, port);
}

void SntpServer::onReadyRead()
{
    while (socket_.hasPendingDatagrams()) {
        QNetworkDatagram request = socket_.receiveDatagram();
        const QByteArray in = request.data();
        if (in.size() < 48)
            continue;
        ++requests_;
        if (silent_)
            continue;
        uchar out[48] = {};
        out[0] = 0x24; // leap 0, version 4, mode 4 (server)
        out[1] = 1;    // stratum 1
        out[3] = 0xEC;
        std::memcpy(out + 12, "LOCL", 4);
        const qint64 now = standin_.nowEpochMs();
        writeNtpTime(now, out + 16);                   // reference
        std::memcpy(out + 24, in.constData() + 40, 8); // originate: the client's transmit time
        writeNtpTime(now, out + 32);                   // receive
        writeNtpTime(now, out + 40);                   // transmit
        switch (reply_) {
        case Reply::Time: break;
        case Reply::Refusal:
            out[1] = 0;
            std::memcpy(out + 12, "RATE", 4);
            break;
        case Reply::Unsynchronised: out[0] |= 0xC0; break;
        case Reply::NoTransmitTime: std::memset(out + 40, 0, 8); break;
        }
        socket_.writeDatagram(reinterpret_cast<const char*>(out), sizeof out, request.senderAddress(), request.senderPort());
    }
}

} // namespace standin

#include "sntp_server.h"

#include "standin.h"

#include <QNetworkDatagram>
#include <QtEndian>
#include <cstring>

namespace standin {

namespace {

void writeNtpTime(qint64 epochMs, uchar* p)
{
    // NTP counts seconds from 1900, which is why the fixed offset is added to Unix seconds. The
    // milliseconds become a fraction of 2^32, so 1500 ms gives one second and a fraction of
    // 2147483648, exactly one half.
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
        // A server answers client requests only (mode 3); any other datagram it drops.
        if (in.size() < 48 || (in.at(0) & 0x7) != 3)
            continue;
        // Counted before the silence check, so requestCount also includes requests left
        // unanswered.
        ++requests_;
        if (silent_)
            continue;
        uchar out[48] = {};
        out[0] = uchar(in.at(0) & 0x38) | 4; // leap 0, the request's version, mode 4 (server)
        out[1] = 1;    // stratum 1
        out[3] = 0xEC;
        std::memcpy(out + 12, "LOCL", 4);
        const qint64 now = standin_.nowEpochMs();
        const qint64 hour = 3'600'000;
        writeNtpTime(now, out + 16);                   // reference
        // Bytes 40 to 47 of a request hold its transmit time; copying them into the originate
        // field lets a client match the reply to its request.
        std::memcpy(out + 24, in.constData() + 40, 8); // originate: the client's transmit time
        writeNtpTime(now, out + 32);                   // receive
        writeNtpTime(now, out + 40);                   // transmit
        // As servers send a kiss-of-death: not synchronised, stratum 0, the code as reference.
        auto kiss = [&out](const char* code) {
            out[0] |= 0xC0;
            out[1] = 0;
            std::memcpy(out + 12, code, 4);
        };
        // These variants also move the receive and transmit times an hour ahead, so a client that
        // accepted such an answer would be an hour off.
        auto aheadOneHour = [&] {
            writeNtpTime(now + hour, out + 32);
            writeNtpTime(now + hour, out + 40);
        };
        switch (reply_) {
        case Reply::Time: break;
        case Reply::Rate: kiss("RATE"); break;
        case Reply::Deny: kiss("DENY"); break;
        case Reply::Restricted: kiss("RSTR"); break;
        case Reply::Unsynchronised: out[0] |= 0xC0; break;
        case Reply::StratumUnsynchronised:
            out[1] = 16;
            std::memcpy(out + 12, "INIT", 4);
            aheadOneHour();
            break;
        case Reply::NoTransmitTime: std::memset(out + 40, 0, 8); break;
        case Reply::ReceiveAfterTransmit: writeNtpTime(now - hour, out + 40); break;
        case Reply::VersionZero:
        case Reply::VersionSeven:
            out[0] = uchar(out[0] & ~0x38) | (reply_ == Reply::VersionZero ? 0 : 7 << 3);
            aheadOneHour();
            break;
        case Reply::WideRootDispersion:
            qToBigEndian<quint32>(20u << 16, out + 8);
            aheadOneHour();
            break;
        }
        if (strayFirst_) {
            uchar stray[48];
            std::memcpy(stray, out, sizeof stray);
            writeNtpTime(now + hour, stray + 32);
            writeNtpTime(now + hour, stray + 40);
            // The decoys are copies of the reply built above; this first one differs from it in
            // its mode field.
            stray[0] = (stray[0] & ~0x7) | 3; // client mode
            socket_.writeDatagram(reinterpret_cast<const char*>(stray), sizeof stray, request.senderAddress(), request.senderPort());
            stray[0] = (stray[0] & ~0x7) | 4;
            // Byte 31 is the last byte of the copied originate field, so flipping it stops the
            // origin from matching the request.
            stray[31] ^= 0x55; // another request's transmit time
            socket_.writeDatagram(reinterpret_cast<const char*>(stray), sizeof stray, request.senderAddress(), request.senderPort());
        }
        socket_.writeDatagram(reinterpret_cast<const char*>(out), sizeof out, request.senderAddress(), request.senderPort());
    }
}

} // namespace standin

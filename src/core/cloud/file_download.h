#pragma once

#include "cloud/file_end.h"
#include "cloud/http.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkReply;

namespace znt {

// Downloads are taken only from https addresses, or over http from the loopback (the local
// stand-in of the services).
bool isAllowedDownloadUrl(const QUrl& url);

// Where a download goes on after an answer with `status` and the redirect target `target`
// (resolved against `from`; empty when the answer names none): nothing when the answer is no
// redirect. A published build is a public file, so another host may serve it, as long as it is
// reached the way a first address must be (isAllowedDownloadUrl). A stored file's address is a
// capability (its download token reads the file): with `Redirects::SameOrigin`, which the
// downloads of the configured bucket's addresses ask, a redirect is followed only to the same
// scheme, host and port. A redirect elsewhere, or past the fifth (`followed` counts those
// followed before), throws znt::Error. Downloads follow their redirects this way, one request
// per step, rather than through the network access manager, which under load could send the
// redirected request a second time.
std::optional<QUrl> nextDownloadAddress(const QUrl& from, int status, const QUrl& target, int followed,
                                        Redirects redirects = Redirects::NoLessSafe);

// The first bytes of a body as it arrives, its size, and whether it has come to the end of its
// kind (FileEnd).
class BodyEdges {
public:
    void add(QByteArrayView piece);
    qint64 size() const { return size_; }
    // Its first 16 bytes (all of it when shorter).
    const QByteArray& head() const { return head_; }
    const FileEnd& end() const { return end_; }

private:
    qint64 size_ = 0;
    QByteArray head_;
    FileEnd end_;
};

// Why `body` is not the whole body `reply` announced, as a sentence; nothing when it is whole.
// It is whole when as long as its Content-Length (any length when it announced none, or a
// compressed body, whose length on the wire differs) and, when its first bytes mark a known
// kind, when it has come to that kind's end (FileEnd: PNG chunks to IEND, a JPEG's end marker
// after its last scan, a PDF's last "%%EOF" with no object after it, a zip's end record); what
// follows that end is part of the body. A body cut short of its end is thus refused even when
// its Content-Length names the cut size.
std::optional<QString> cutBodyReason(const QNetworkReply& reply, const BodyEdges& body);

// Downloads `url` into the file `path` (its folder is created when missing), telling each
// progress as a fraction from 0 to 1. The file is written through a temporary file renamed
// into place once the whole body has arrived, so a failed download leaves no partial file and
// an earlier file of that name as it was. Gives true when complete; a failed transfer (no
// connection, time-out, an answer that is not 2xx, a body that is not whole as cutBodyReason
// tells, a write that fails) prints its reason and gives false. Redirects are followed as
// nextDownloadAddress says. With `signature`, the body must begin with those bytes (the mark of
// the file type expected, kPdfSignature or kZipSignature), else the download fails and nothing
// is saved: a 2xx page of a proxy or captive portal is not the file. With `authorization`,
// every request carries it as its "Authorization" header and no redirect is followed (the
// credential stays with the address it is for); `redirects` says where the others go
// (nextDownloadAddress). `status`, when given, gets the status of the last answer (0 when none
// came).
QCoro::Task<bool> downloadFile(QUrl url, QString path, std::function<void(double)> onProgress,
                               QByteArray signature = {}, QByteArray authorization = {}, int* status = nullptr,
                               Redirects redirects = Redirects::NoLessSafe);

} // namespace znt

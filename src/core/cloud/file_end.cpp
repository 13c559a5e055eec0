#include "cloud/file_end.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace znt {

namespace {

struct Signature {
    QByteArrayView bytes;
    const char* name;
};

// The marks of the kinds, each with its name, in the order of FileEnd::Kind from Pdf on.
const std::array<Signature, 4>& signatures()
{
    static const std::array<Signature, 4> all{{
        {QByteArrayView(kPdfSignature), "PDF"},
        {QByteArrayView(kZipSignature), "zip"},
        {QByteArrayView("\xff\xd8\xff", 3), "JPEG"},
        {QByteArrayView("\x89PNG\r\n\x1a\n", 8), "PNG"},
    }};
    return all;
}

constexpr qsizetype kLongestSignature = 8;

// The words a PDF's incremental update is made of ("startxref" holds "xref"), and the longest
// of them with "%%EOF", less one: what a piece keeps for a word split between two pieces.
constexpr std::array<QByteArrayView, 3> kPdfWords{QByteArrayView("obj", 3), QByteArrayView("xref", 4),
                                                 QByteArrayView("trailer", 7)};
constexpr QByteArrayView kPdfEnd("%%EOF", 5);
constexpr qsizetype kPdfCarry = 8;

// Whether a zip's last bytes are its end-of-central-directory record: its mark, then 16 bytes,
// then the length of the comment that ends the archive.
bool endsWithZipEndRecord(QByteArrayView tail)
{
    constexpr qsizetype kRecordBytes = 22;
    for (qsizetype at = tail.size() - kRecordBytes; at >= 0; --at) {
        if (tail.sliced(at, 4) != QByteArrayView("PK\x05\x06", 4))
            continue;
        const qsizetype comment = qsizetype(quint8(tail[at + 20])) | (qsizetype(quint8(tail[at + 21])) << 8);
        if (at + kRecordBytes + comment == tail.size())
            return true;
    }
    return false;
}

// JPEG markers that stand alone, with no length after them: the start of the image, the
// restart markers, TEM.
bool standsAlone(quint8 code) { return code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01; }

} // namespace

void FileEnd::add(QByteArrayView piece)
{
    if (kind_ == Kind::Undecided) {
        const qsizetype take = std::min(piece.size(), kLongestSignature - head_.size());
        head_ += piece.first(take);
        piece = piece.sliced(take);
        bool possible = false;
        for (qsizetype i = 0; i < qsizetype(signatures().size()) && kind_ == Kind::Undecided; ++i) {
            const QByteArrayView mark = signatures()[size_t(i)].bytes;
            if (head_.size() >= mark.size() && QByteArrayView(head_).startsWith(mark))
                kind_ = Kind(int(Kind::Pdf) + int(i));
            else if (head_.size() < mark.size() && mark.startsWith(QByteArrayView(head_)))
                possible = true;
        }
        if (kind_ == Kind::Undecided) {
            if (!possible)
                kind_ = Kind::None;
            return;
        }
        if (kind_ == Kind::Png) {
            step_ = Step::Skip; // its signature
            remaining_ = 8;
        } else if (kind_ == Kind::Jpeg) {
            step_ = Step::Marker;
        }
        walk(head_);
    }
    walk(piece);
}

QString FileEnd::kind() const
{
    if (kind_ == Kind::Undecided || kind_ == Kind::None)
        return {};
    return QString::fromLatin1(signatures()[size_t(int(kind_) - int(Kind::Pdf))].name);
}

bool FileEnd::reached() const
{
    switch (kind_) {
    // Some bytes that still may begin a known kind are that kind's first bytes, cut.
    case Kind::Undecided: return head_.isEmpty();
    case Kind::None: return true;
    case Kind::Pdf: return lastEofEnd_ >= 0 && lastWordStart_ < lastEofEnd_;
    case Kind::Zip: return endsWithZipEndRecord(QByteArrayView(tail_).last(std::min(tail_.size(), kZipTailBytes)));
    case Kind::Jpeg:
    case Kind::Png: return step_ == Step::End;
    }
    return false;
}

void FileEnd::walk(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    switch (kind_) {
    case Kind::Pdf: walkPdf(bytes); break;
    case Kind::Zip: walkZip(bytes); break;
    case Kind::Png: walkPng(bytes); break;
    case Kind::Jpeg: walkJpeg(bytes); break;
    case Kind::Undecided:
    case Kind::None: break;
    }
}

void FileEnd::walkPdf(QByteArrayView bytes)
{
    QByteArray window = carry_;
    window.append(bytes);
    const qint64 windowStart = at_ - carry_.size();
    // Where the last `word` of this window starts, when it ends in the new bytes (one that ends
    // in the carried bytes was counted with the piece before).
    auto lastNew = [&](QByteArrayView word) -> qint64 {
        const qsizetype i = QByteArrayView(window).lastIndexOf(word);
        return i < 0 || i + word.size() <= carry_.size() ? -1 : windowStart + i;
    };
    if (const qint64 end = lastNew(kPdfEnd); end >= 0)
        lastEofEnd_ = end + kPdfEnd.size();
    for (const QByteArrayView word : kPdfWords)
        lastWordStart_ = std::max(lastWordStart_, lastNew(word));
    at_ += bytes.size();
    carry_ = window.right(kPdfCarry);
}

void FileEnd::walkZip(QByteArrayView bytes)
{
    if (bytes.size() >= kZipTailBytes) {
        tail_ = bytes.last(kZipTailBytes).toByteArray();
        return;
    }
    tail_ += bytes;
    if (tail_.size() > 2 * kZipTailBytes)
        tail_.remove(0, tail_.size() - kZipTailBytes);
}

void FileEnd::walkPng(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && step_ != Step::End && step_ != Step::Broken) {
        if (step_ == Step::Skip) {
            i = skip(bytes, i);
            if (remaining_ == 0)
                step_ = iend_ ? Step::End : Step::ChunkHeader;
            continue;
        }
        // Step::ChunkHeader: four bytes of length (big-endian, at most 2^31 - 1), four of type.
        const qsizetype n = std::min<qsizetype>(8 - header_.size(), bytes.size() - i);
        header_ += bytes.sliced(i, n);
        i += n;
        if (header_.size() < 8)
            continue;
        const auto byte = [&](int k) { return quint32(quint8(header_[k])); };
        const quint32 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        iend_ = QByteArrayView(header_).sliced(4) == QByteArrayView("IEND", 4);
        header_.clear();
        if (length > 0x7FFFFFFFu) {
            step_ = Step::Broken;
            break;
        }
        remaining_ = qint64(length) + 4; // its data, then its CRC
        step_ = Step::Skip;
    }
}

qsizetype FileEnd::skip(QByteArrayView bytes, qsizetype at)
{
    const qsizetype n = qsizetype(std::min<qint64>(remaining_, bytes.size() - at));
    remaining_ -= n;
    return at + n;
}

void FileEnd::jpegSegmentRead()
{
    // A scan's header is followed by its entropy-coded bytes.
    if (marker_ == 0xDA) {
        scanned_ = true;
        step_ = Step::Scan;
    } else {
        step_ = Step::Marker;
    }
}

void FileEnd::jpegMarker(quint8 code)
{
    if (code == 0xD9) // the end of the image: whole only after a scan
        step_ = scanned_ ? Step::End : Step::Broken;
    else if (standsAlone(code))
        step_ = Step::Marker;
    else {
        marker_ = code;
        step_ = Step::LengthHigh;
    }
}

void FileEnd::walkJpeg(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && step_ != Step::End && step_ != Step::Broken) {
        switch (step_) {
        case Step::Skip:
            i = skip(bytes, i);
            if (remaining_ == 0)
                jpegSegmentRead();
            break;
        case Step::Scan: {
            // Entropy-coded bytes: only an FF can start what ends them.
            const void* ff = std::memchr(bytes.data() + i, 0xFF, size_t(bytes.size() - i));
            if (!ff) {
                i = bytes.size();
                break;
            }
            i = static_cast<const char*>(ff) - bytes.data() + 1;
            step_ = Step::ScanMarker;
            break;
        }
        case Step::ScanMarker: {
            const auto b = quint8(bytes[i++]);
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) // a stuffed FF, a restart marker
                step_ = Step::Scan;
            else if (b != 0xFF) // FF repeated is fill
                jpegMarker(b);
            break;
        }
        case Step::Marker:
            // Bytes before a marker that are no marker are skipped, as decoders do.
            if (quint8(bytes[i++]) == 0xFF)
                step_ = Step::MarkerCode;
            break;
        case Step::MarkerCode: {
            const auto b = quint8(bytes[i++]);
            if (b == 0x00)
                step_ = Step::Marker;
            else if (b != 0xFF)
                jpegMarker(b);
            break;
        }
        case Step::LengthHigh:
            lengthHigh_ = quint8(bytes[i++]);
            step_ = Step::LengthLow;
            break;
        case Step::LengthLow: {
            const int length = (lengthHigh_ << 8) | quint8(bytes[i++]);
            if (length < 2) {
                step_ = Step::Broken;
                break;
            }
            remaining_ = length - 2; // the length counts its own two bytes
            step_ = Step::Skip;
            if (remaining_ == 0)
                jpegSegmentRead();
            break;
        }
        case Step::ChunkHeader:
        case Step::End:
        case Step::Broken: return;
        }
    }
}

} // namespace znt

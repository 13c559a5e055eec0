#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace znt {

// The first bytes of a PDF document and of a zip archive.
inline constexpr char kPdfSignature[] = "%PDF-";
inline constexpr char kZipSignature[] = "PK\x03\x04";

// Whether a body of a known kind has come to its kind's end, followed through its bytes as they
// arrive, so that a file cut short is told from a whole one however it was split and whatever
// follows its end. Its first bytes tell the kind:
// - a PDF ("%PDF-") ends at its last "%%EOF" when no "obj", "xref", "trailer" or "startxref"
//   follows it: blanks, NULs or other junk may follow, but one of those words after the last
//   "%%EOF" is an incremental update whose own end has not arrived;
// - a zip ("PK\3\4") ends with its end-of-central-directory record and the comment it names;
// - a JPEG (FF D8 FF) ends at the end marker that follows its last scan: its segments are walked
//   by their lengths (an embedded thumbnail's end marker is no end) and each scan to the marker
//   after it;
// - a PNG ends with its IEND chunk, its chunks walked by their lengths.
// What follows a JPEG's or a PNG's end (a camera's trailer, a line break, NULs) is not looked at.
class FileEnd {
public:
    void add(QByteArrayView piece);
    // "PDF", "zip", "JPEG" or "PNG"; empty while the first bytes mark none of them.
    QString kind() const;
    // Whether the bytes so far are a whole file of their kind; true for a body of no known kind
    // (an empty one too), false for one too short to tell yet (the first bytes of a signature).
    bool reached() const;

    // How much of its end a zip keeps: an end record with the longest comment.
    static constexpr qsizetype kZipTailBytes = 22 + 0xFFFF;

private:
    enum class Kind { Undecided, None, Pdf, Zip, Jpeg, Png };
    enum class Step {
        // PNG: a chunk's length and type, then `remaining` bytes of its data and CRC.
        ChunkHeader,
        Skip,
        // JPEG: a marker, its code, the two bytes of a segment's length, `remaining` bytes of the
        // segment, then for a scan its entropy-coded bytes up to the next marker.
        Marker,
        MarkerCode,
        LengthHigh,
        LengthLow,
        Scan,
        ScanMarker,
        // Both: the end reached, or bytes that cannot be such a file.
        End,
        Broken,
    };

    void walk(QByteArrayView bytes);
    void walkPdf(QByteArrayView bytes);
    void walkZip(QByteArrayView bytes);
    void walkPng(QByteArrayView bytes);
    void walkJpeg(QByteArrayView bytes);
    // Skips what is left of `remaining_` from `at`; gives where the walk goes on.
    qsizetype skip(QByteArrayView bytes, qsizetype at);
    void jpegMarker(quint8 code);
    void jpegSegmentRead();

    Kind kind_ = Kind::Undecided;
    QByteArray head_; // the first bytes, until they tell the kind

    Step step_ = Step::Skip;
    qint64 remaining_ = 0;
    QByteArray header_;  // a PNG chunk's header as it arrives
    bool iend_ = false;  // the PNG chunk being skipped is IEND
    quint8 marker_ = 0;  // the JPEG segment being read
    int lengthHigh_ = 0;
    bool scanned_ = false;

    qint64 at_ = 0;             // PDF: bytes walked
    QByteArray carry_;          // PDF: the last bytes walked, for a word split between pieces
    qint64 lastEofEnd_ = -1;    // PDF: where the last "%%EOF" ends
    qint64 lastWordStart_ = -1; // PDF: where the last "obj", "xref" or "trailer" starts

    QByteArray tail_; // zip: its last bytes, up to twice kZipTailBytes before it is trimmed
};

} // namespace znt

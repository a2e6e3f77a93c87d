// The access controller's memory image ("~QXDatengrundlage.qxdg") and the
// walk over its records, free of any UI and of the database.
//
// The image holds the controller's memory byte for byte (offset = address).
// From offset 0 it is a sequence of records; a record's type byte alone fixes
// its length (qxRecordLength). Sixteen 0xFF bytes where a record would start
// end the records. Code records (0xA0) and card or fingerprint records
// (0xA8-0xAB) give an identifier; every other record is passed over by its
// length.
//
// Guarantees:
// - Nothing outside the image is read. The end marker needs 16 bytes inside
//   the image; with fewer left, the walk goes on record by record.
// - A record that does not fit into what is left of the image, or a walk
//   that reaches the image's end without an end marker, stops the walk with
//   QXWalkStep::PastEnd. The identifiers found before it stay reported.
// - Identifier texts come from shared/Assignments (fCodeFromBytes,
//   fCardBytesToString, fFingerprintText), the functions the logging program
//   uses for the telegrams of the modules, so a text found here equals the
//   `CodeCardID` logged for the same code, card or fingerprint.
// - Any byte sequence is a valid input: the walk always ends, after at most
//   one step per byte of the image.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kape::ausw {

// The image file's name in the data folder.
inline constexpr char QX_IMAGE_FILE_NAME[] = "~QXDatengrundlage.qxdg";
// Bytes of the end marker, all 0xFF.
inline constexpr std::size_t QX_END_MARKER_LENGTH = 16;

// The length of a record with this type byte, the type byte included (1 for
// every type the controller does not use, 0x00 included).
int qxRecordLength(std::uint8_t type);

// One identifier found in the image.
struct QXIdentifier {
    int identification = 0; // IDENTIFICATION_CODE, _CARD or _FINGER (shared/Assignments.h)
    QString text;           // `CodeCardDoor` of its assignment
    std::size_t offset = 0; // where its record starts (0-based)

    bool operator==(const QXIdentifier &) const = default;
};

enum class QXWalkStep {
    Record,  // a record was passed; identifier() tells whether it gave one
    End,     // the end marker: the walk is complete
    PastEnd, // no end marker before the image's end, or a record runs past it
};

// Walks the records one at a time, so the caller can store each identifier,
// show progress and let events through between records.
class QXImageWalker {
public:
    // The image must outlive the walker.
    explicit QXImageWalker(std::span<const std::uint8_t> image) : m_image(image) {}

    // Handles the record at position() and moves past it. After End or
    // PastEnd the walk stays where it is and every further call answers the
    // same.
    QXWalkStep next();

    // Offset (0-based) of the record next() handles; after End or PastEnd
    // the offset of the end marker or of the record that did not fit.
    std::size_t position() const { return m_pos; }
    // The identifier of the record the last next() passed, if it gave one.
    const QXIdentifier *identifier() const { return m_hasIdentifier ? &m_identifier : nullptr; }

private:
    std::span<const std::uint8_t> m_image;
    std::size_t m_pos = 0;
    bool m_done = false;
    QXWalkStep m_last = QXWalkStep::Record;
    bool m_hasIdentifier = false;
    QXIdentifier m_identifier;
};

// The whole walk at once.
struct QXImageContent {
    bool complete = false;        // the end marker was reached
    std::size_t stopOffset = 0;   // offset of the end marker or of the failing position
    std::vector<QXIdentifier> identifiers; // in image order; repeats kept
};
QXImageContent parseQXImage(std::span<const std::uint8_t> image);

} // namespace kape::ausw

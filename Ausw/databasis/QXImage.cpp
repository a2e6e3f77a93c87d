/*
 * Walks the controller's memory image one record at a time. qxRecordLength gives each record's
 * size from its type byte alone. QXImageWalker::next first looks for the end marker, then turns a
 * code, card or fingerprint record into an identifier and moves past the record. parseQXImage
 * calls next until the walk stops, collecting the identifiers in image order along with whether
 * the marker was reached and where the walk stopped.
 */
#include "Ausw/databasis/QXImage.h"

#include "shared/Assignments.h"

#include <algorithm>

namespace kape::ausw {

namespace {

// Type byte of a code record; its bytes 5 to 8 hold the code.
constexpr std::uint8_t kCodeRecord = 0xA0;

bool isIdentRecord(std::uint8_t type)
{
    // The four type bytes of card or fingerprint records, each 9 bytes long.
    return type >= 0xA8 && type <= 0xAB;
}

} // namespace

int qxRecordLength(std::uint8_t type)
{
    switch (type) {
    case 0x08:
    case 0x88:
        return 7;
    case 0x10:
    case 0x90:
        return 2;
    case 0x18:
    case 0x98:
        return 3;
    case 0x20:
    case kCodeRecord:
    case 0xC0:
        return 8;
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAB:
        return 9;
    case 0x30:
    case 0xB0:
    case 0x38:
    case 0xB8:
        return 4;
    default:
        // Every unknown type counts as one byte, so each Record step advances at least one byte
        // and the walk ends within image.size() steps.
        return 1;
    }
}

QXWalkStep QXImageWalker::next()
{
    // Cleared before anything else, so identifier() only reports the record this call passed, and
    // reports nothing after End or PastEnd.
    m_hasIdentifier = false;
    if (m_done)
        return m_last;

    const std::size_t left = m_pos < m_image.size() ? m_image.size() - m_pos : 0;
    const auto finish = [this](QXWalkStep step) {
        m_done = true;
        m_last = step;
        return step;
    };
    // The marker is checked before the type byte because 0xFF alone is a one-byte record; with
    // fewer than 16 bytes left, 0xFF bytes pass as records until nothing is left, which gives
    // PastEnd.
    if (left >= QX_END_MARKER_LENGTH) {
        const auto marker = m_image.subspan(m_pos, QX_END_MARKER_LENGTH);
        if (std::all_of(marker.begin(), marker.end(), [](std::uint8_t b) { return b == 0xFF; }))
            return finish(QXWalkStep::End);
    }
    if (left == 0)
        return finish(QXWalkStep::PastEnd);

    const std::uint8_t type = m_image[m_pos];
    const std::size_t length = std::size_t(qxRecordLength(type));
    // Example: type 0xA8 (9 bytes) with 5 bytes left stops with PastEnd, and m_pos stays on that
    // record's first byte.
    if (length > left)
        return finish(QXWalkStep::PastEnd);

    // Bytes counted from 1, byte 1 the type byte.
    const auto b = [this](int n) { return m_image[m_pos + std::size_t(n - 1)]; };
    if (type == kCodeRecord) {
        m_identifier = {IDENTIFICATION_CODE, fCodeFromBytes(b(5), b(6), b(7), b(8)), m_pos};
        m_hasIdentifier = true;
    } else if (isIdentRecord(type)) {
        // Bits 0x60 of byte 4 choose the kind: 0x25 masks to 0x20 and gives a fingerprint, while
        // 0x45 masks to 0x40 and gives a card.
        if ((b(4) & 0x60) == 0x20)
            m_identifier = {IDENTIFICATION_FINGER, fFingerprintText(b(8), b(9)), m_pos};
        else
            m_identifier = {IDENTIFICATION_CARD, fCardBytesToString(b(5), b(6), b(7), b(8), b(9)), m_pos};
        m_hasIdentifier = true;
    }
    m_pos += length;
    return QXWalkStep::Record;
}

QXImageContent parseQXImage(std::span<const std::uint8_t> image)
{
    QXImageContent content;
    QXImageWalker walker(image);
    for (;;) {
        const QXWalkStep step = walker.next();
        if (step != QXWalkStep::Record) {
            // Only the end marker counts as complete; stopOffset is the marker's offset or the
            // position that could not be read.
            content.complete = step == QXWalkStep::End;
            content.stopOffset = walker.position();
            return content;
        }
        if (const QXIdentifier *id = walker.identifier())
            content.identifiers.push_back(*id);
    }
}

} // namespace kape::ausw

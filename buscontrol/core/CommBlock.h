// The communication block: the state one control shares with its watch thread.
#pragma once

#include "buscontrol/core/Frame.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kebus {

// Interface kinds.
inline constexpr std::int16_t IF_KIND_UNDETECTED = 0;  // no detection yet
inline constexpr std::int16_t IF_KIND_NONE = 1;
inline constexpr std::int16_t IF_KIND_PASSIVE = 2;
inline constexpr std::int16_t IF_KIND_USB = 4;         // the active interface device

// The active interface device and its frames.
inline constexpr std::uint8_t ADR_INTERFACE = 0x4B;
inline constexpr std::uint8_t FN_IF_COMMAND = 0x72;
inline constexpr std::uint8_t FN_IF_STATUS = 0x73;
inline constexpr std::uint8_t ADR_PC_DEFAULT = 0xF0;
inline constexpr std::uint8_t IFCMD_PROBE = 0xFF;
inline constexpr std::uint8_t IFCMD_SETUP_FIRST = 12;   // set-up: 12 then 6
inline constexpr std::uint8_t IFCMD_SETUP_SECOND = 6;
inline constexpr std::uint8_t IFCMD_TAKEDOWN_FIRST = 12; // take-down: 12 then 11
inline constexpr std::uint8_t IFCMD_TAKEDOWN_SECOND = 11;
// Byte 3 of the device's frames: status frame after a relayed telegram,
// answer frame after a telegram the PC sent.
inline constexpr std::uint8_t IF_FRAME_STATUS = 0x04;
inline constexpr std::uint8_t IF_FRAME_ANSWER = 0x03;
inline constexpr std::int32_t kActiveBaudrate = 256000;

// Filter table layout and ChangeFilters bits.
inline constexpr int FILTER_BASE_FUNCTION = 0;
inline constexpr int FILTER_BASE_TRANSMITTER = 256;
inline constexpr int FILTER_BASE_TARGET = 512;
inline constexpr int kFilterEntries = 768;
inline constexpr std::int16_t FILTER_TARGETS = 1;
inline constexpr std::int16_t FILTER_FUNCTIONS = 2;
inline constexpr std::int16_t FILTER_TRANSMITTERS = 4;

// Watch thread states.
inline constexpr std::int16_t THREAD_NONE = 0;
inline constexpr std::int16_t THREAD_STOPPING = 1;
inline constexpr std::int16_t THREAD_RUNNING = 2;

// OpenPort results.
inline constexpr std::uint16_t OPEN_OK = 0;
inline constexpr std::uint16_t OPEN_FAILED = 0xF001;            // the device would not open
inline constexpr std::uint16_t OPEN_ALREADY_OPEN = 0xF002;      // with a beep
inline constexpr std::uint16_t OPEN_SETUP_FAILED = 0xF003;      // line set-up at Baudrate failed
inline constexpr std::uint16_t OPEN_THREAD_FAILED = 0xF004;     // watch thread did not start
inline constexpr std::uint16_t OPEN_NO_INTERFACE = 0xF005;      // detection found nothing
inline constexpr std::uint16_t OPEN_NO_WINDOW = 0xF006;         // no owner to deliver telegrams to
inline constexpr std::uint16_t OPEN_LINE_SETTINGS_FAILED = 0xF007; // first settings or 256000 baud
inline constexpr std::uint16_t OPEN_INTERFACE_SILENT = 0xF009;  // active set-up commands unanswered

// ClosePort results.
inline constexpr std::uint16_t CLOSE_OK = 0;
inline constexpr std::uint16_t CLOSE_NOT_OPEN = 0xF001;         // with a beep
inline constexpr std::uint16_t CLOSE_UNKNOWN_KIND = 0xF002;     // with a beep; closed all the same

// The communication block. Plain fields are guarded by the control's line
// mutex (see KeBusCore); the flags that the watch thread and the owner's
// thread hand to each other are atomic.
struct CommBlock {
    std::atomic<bool> Open{false};
    std::atomic<std::int16_t> ThreadState{THREAD_NONE};
    std::atomic<bool> ThreadReceive{true};
    std::atomic<bool> ReadyForReceive{true};
    std::int16_t PCAdr = 240;
    std::uint16_t AnswerBits = 1;                 // bit 0: PCAnswerMode
    std::atomic<std::int16_t> InterfaceKind{IF_KIND_UNDETECTED};
    std::uint16_t OwnAckWindow = 60;              // ms
    std::uint16_t ForeignAckWait = 120;           // ms
    std::array<std::int32_t, kFilterEntries> FilterTable{};  // nonzero passes
    TeleRecord RxTele;
    TeleRecord StatusTele;
    TeleRecord TxTele;
    std::uint16_t PendingByte = 0;
    std::atomic<bool> PendingValid{false};
    std::atomic<bool> TeleAllBytes{false};
    bool Overlapped = true;
    std::int32_t Baudrate = 9600;
    std::atomic<bool> UseEventNotification{false};

    CommBlock() { FilterTable.fill(1); }

    bool pcAnswerMode() const { return (AnswerBits & 1) != 0; }
    // Every one of the three values must pass its table.
    bool passes(const FilterValues &v) const
    {
        return FilterTable[FILTER_BASE_FUNCTION + v.Function] != 0
            && FilterTable[FILTER_BASE_TRANSMITTER + v.Transmitter] != 0
            && FilterTable[FILTER_BASE_TARGET + v.Target] != 0;
    }
};

} // namespace kebus

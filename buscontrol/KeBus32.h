// KeBus32: the bus interface control the programs place on their forms.
//
// One control owns at most one serial port. It detects the bus interface
// behind the port (passive converter or the active interface device at bus
// address 0x4B), frames, checks, filters and acknowledges telegrams, sends
// telegrams, and with event notification on receives on a watch thread of its
// own and announces each telegram with the signal TeleReceived(), delivered on
// the thread that owns the control (queued). The receiver reads the
// telegram's properties in its slot and sets ReadyForReceive back to true when
// it is done; only then does the next telegram come. Without event
// notification the container drives the line through the synchronous members
// (TransmitTele, WaitForReceive, TransmitAndReceive).
//
// Every member is called on the owner's thread. Types follow the control's
// dispatch interface: I2 = qint16, I4 = qint32, BOOL = bool, DATE = double
// (automation date: days since 30 December 1899, local time), BSTR = QString.
// Telegram statuses and the OpenPort/ClosePort results are unsigned 16-bit
// values (0xF001 reads as 61441, not as a negative number).
//
// This header needs nothing but Qt and the serial line and clock interfaces
// (platform/serial/SerialLine.h, installed beside it), through which a program
// can give a control a line or a clock of its own; the engine behind it is
// private to the library.
#pragma once

#include "platform/serial/SerialLine.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/qglobal.h>

#include <functional>
#include <memory>
#include <string>

#if defined(KEBUS32_BUILDING_LIBRARY)
#define KEBUS32_EXPORT Q_DECL_EXPORT
#else
#define KEBUS32_EXPORT Q_DECL_IMPORT
#endif

class QWidget;

// Telegram statuses as ReceivedTeleStatus and TransmitTeleStatus give them.
namespace KeBus32Status {
inline constexpr quint16 TELE_STATUS_NOACK = 0;
inline constexpr quint16 TELE_STATUS_ACK = 6;
inline constexpr quint16 TELE_STATUS_NAK = 21;
inline constexpr quint16 TELE_STATUS_CHECKSUM = 0xFF00;
inline constexpr quint16 TELE_STATUS_NOTHING = 0xF001;
inline constexpr quint16 TELE_STATUS_DISTURBED = 0xF002;
inline constexpr quint16 TELE_STATUS_TIMEOUT = 0xF003;
inline constexpr quint16 TELE_STATUS_OVERFLOW = 0xF004;

// OpenPort results.
inline constexpr quint16 OPEN_OK = 0;
inline constexpr quint16 OPEN_FAILED = 0xF001;              // the device would not open
inline constexpr quint16 OPEN_ALREADY_OPEN = 0xF002;        // with a beep
inline constexpr quint16 OPEN_SETUP_FAILED = 0xF003;        // line set-up at Baudrate failed
inline constexpr quint16 OPEN_THREAD_FAILED = 0xF004;       // watch thread did not start
inline constexpr quint16 OPEN_NO_INTERFACE = 0xF005;        // detection found nothing
inline constexpr quint16 OPEN_NO_WINDOW = 0xF006;           // no event loop to deliver telegrams to
inline constexpr quint16 OPEN_LINE_SETTINGS_FAILED = 0xF007;
inline constexpr quint16 OPEN_INTERFACE_SILENT = 0xF009;    // active set-up commands unanswered

// ClosePort results.
inline constexpr quint16 CLOSE_OK = 0;
inline constexpr quint16 CLOSE_NOT_OPEN = 0xF001;           // with a beep
inline constexpr quint16 CLOSE_UNKNOWN_KIND = 0xF002;       // with a beep; closed all the same

// ChangeFilters bits.
inline constexpr qint16 FILTER_TARGETS = 1;
inline constexpr qint16 FILTER_FUNCTIONS = 2;
inline constexpr qint16 FILTER_TRANSMITTERS = 4;

// Interface kinds (KeBus32::interfaceKind()).
inline constexpr qint16 IF_KIND_UNDETECTED = 0;
inline constexpr qint16 IF_KIND_NONE = 1;
inline constexpr qint16 IF_KIND_PASSIVE = 2;
inline constexpr qint16 IF_KIND_USB = 4;
} // namespace KeBus32Status

// What a control may be given instead of its defaults (tests, tools,
// programs with a line of their own). Every entry is optional.
struct KeBus32Options {
    // The serial line; default the real POSIX line. The control opens it on
    // OpenPort with the device path of its CommPort.
    std::unique_ptr<kape::serial::SerialLine> line;
    // Monotonic millisecond clock; default the system clock.
    kape::serial::Clock *clock = nullptr;
    // COM port number -> device path; default the COM map of the settings.
    std::function<std::string(int)> deviceResolver;
    // Beep (Hz, ms); default QApplication::beep on the owner's thread.
    std::function<void(int, int)> beeper;
    // Debugger traces; default to the standard error stream when the
    // environment variable KAPE_BUS_TRACE is set.
    std::function<void(const QString &)> trace;
};

class KeBus32Private;

class KEBUS32_EXPORT KeBus32 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("ProgID", "KEBUS32.KeBus32Ctrl.1")
    Q_CLASSINFO("Version", "2.20")
    Q_CLASSINFO("TypeLibrary", "KEBUS32Lib")
    Q_CLASSINFO("Description", "KeBus32 ActiveX-Steuerelement-Modul")
    Q_CLASSINFO("TypeName", "KeBus32 Control")

    // Dispatch members in their order (see DispatchId).
    Q_PROPERTY(bool TestForInterface READ TestForInterface WRITE setTestForInterface)
    Q_PROPERTY(bool UseEventNotification READ UseEventNotification WRITE setUseEventNotification)
    Q_PROPERTY(qint16 CommPort READ CommPort WRITE setCommPort)
    Q_PROPERTY(bool ReadyForReceive READ ReadyForReceive WRITE setReadyForReceive)
    Q_PROPERTY(qint16 ReceivedTeleLen READ ReceivedTeleLen)
    Q_PROPERTY(quint16 ReceivedTeleStatus READ ReceivedTeleStatus)
    Q_PROPERTY(qint32 ReceivedTeleTimerTicks READ ReceivedTeleTimerTicks)
    Q_PROPERTY(double ReceivedTeleTimeDate READ ReceivedTeleTimeDate)
    Q_PROPERTY(bool TeleAllBytes READ TeleAllBytes WRITE setTeleAllBytes)
    Q_PROPERTY(qint16 TransmitTeleLen READ TransmitTeleLen WRITE setTransmitTeleLen)
    Q_PROPERTY(quint16 TransmitTeleStatus READ TransmitTeleStatus)
    Q_PROPERTY(double TransmitTeleTimeDate READ TransmitTeleTimeDate)
    Q_PROPERTY(qint32 TransmitTeleTimerTicks READ TransmitTeleTimerTicks)
    Q_PROPERTY(qint16 PCAdr READ PCAdr WRITE setPCAdr)
    // TransmitTeleArray is write-only: setTransmitTeleArray().
    Q_PROPERTY(bool PCAnswerMode READ PCAnswerMode WRITE setPCAnswerMode)
    Q_PROPERTY(bool Connected READ Connected)
    // 18..27: methods and properties with a parameter (Q_INVOKABLE below).
    Q_PROPERTY(qint32 Baudrate READ Baudrate WRITE setBaudrate)
    Q_PROPERTY(QString TransmitTeleString READ TransmitTeleString WRITE setTransmitTeleString)
    Q_PROPERTY(QString ReceivedTeleString READ ReceivedTeleString)
    Q_PROPERTY(qint16 QuittTO READ QuittTO WRITE setQuittTO)
    Q_PROPERTY(qint16 QuittTOLong READ QuittTOLong WRITE setQuittTOLong)
    // Not a dispatch member: the watch thread lost its line.
    Q_PROPERTY(bool LineFailed READ LineFailed NOTIFY lineFailed)

public:
    // Dispatch ids in the order of the control's dispatch interface.
    enum DispatchId {
        DISPID_TestForInterface = 1,
        DISPID_UseEventNotification = 2,
        DISPID_CommPort = 3,
        DISPID_ReadyForReceive = 4,
        DISPID_ReceivedTeleLen = 5,
        DISPID_ReceivedTeleStatus = 6,
        DISPID_ReceivedTeleTimerTicks = 7,
        DISPID_ReceivedTeleTimeDate = 8,
        DISPID_TeleAllBytes = 9,
        DISPID_TransmitTeleLen = 10,
        DISPID_TransmitTeleStatus = 11,
        DISPID_TransmitTeleTimeDate = 12,
        DISPID_TransmitTeleTimerTicks = 13,
        DISPID_PCAdr = 14,
        DISPID_TransmitTeleArray = 15,
        DISPID_PCAnswerMode = 16,
        DISPID_Connected = 17,
        DISPID_OpenPort = 18,
        DISPID_ClosePort = 19,
        DISPID_TransmitTele = 20,
        DISPID_WaitForReceive = 21,
        DISPID_ChangeFilters = 22,
        DISPID_ReceivedTeleBytes = 23,
        DISPID_ShowFunctions = 24,
        DISPID_ShowTargets = 25,
        DISPID_ShowTransmitters = 26,
        DISPID_TransmitTeleBytes = 27,
        DISPID_Baudrate = 28,
        DISPID_TransmitTeleString = 29,
        DISPID_ReceivedTeleString = 30,
        DISPID_QuittTO = 31,
        DISPID_QuittTOLong = 32,
        DISPID_TransmitAndReceive = 33,
        DISPID_AboutBox = -552,
    };
    Q_ENUM(DispatchId)

    // How a dispatch member is bound.
    enum class MemberKind { Property, IndexedProperty, Method };
    struct DispatchMember {
        DispatchId id;
        const char *name;          // the member's name
        MemberKind kind;
        const char *type;          // "BOOL", "I2", "I4", "DATE", "BSTR", "VARIANT", "" (no result)
        bool readable;             // properties: get supported
        bool writable;             // properties: set supported
        const char *parameters;    // "BytePos", "Adr", "DurationTicks", "FilterTyp,NewValue" or ""
        // Qt binding: the Q_PROPERTY (Property) or the Q_INVOKABLE getter /
        // method (IndexedProperty, Method); setter for indexed and
        // write-only members ("" when none).
        const char *qtGetter;
        const char *qtSetter;
    };
    // Every member in dispatch-id order (33 members, then AboutBox).
    static const QList<DispatchMember> &dispatchMembers();

    // Late-bound access by dispatch id through each member's Qt binding, as a
    // container that calls by id would: Get reads a property (args: its
    // parameter, if any), Put sets one (args: the parameter, if any, then
    // the value), Call runs a method (args: its parameters). Arguments are
    // converted to the member's types. *ok is false, and nothing happens,
    // when the member refuses the access (get of the write-only
    // TransmitTeleArray, set of a read-only property, Call of a property),
    // when the id is unknown or when the arguments do not fit.
    enum class DispatchAccess { Get, Put, Call };
    QVariant dispatch(DispatchId id, DispatchAccess access, const QVariantList &args = {},
                      bool *ok = nullptr);

    explicit KeBus32(QObject *parent = nullptr);
    KeBus32(KeBus32Options options, QObject *parent = nullptr);
    ~KeBus32() override;   // closes an open port, joining the watch thread

    // 1 TestForInterface: OpenPort detects the interface kind.
    bool TestForInterface() const;
    void setTestForInterface(bool on);
    // 2 UseEventNotification: receive on the watch thread and emit
    // TeleReceived. Setting it purges both queues and sets ReadyForReceive;
    // FALSE while the thread runs stops the events at once; TRUE while open
    // without a thread takes effect at the next OpenPort.
    bool UseEventNotification() const;
    void setUseEventNotification(bool on);
    // 3 CommPort: stored only when 1..256 and the port is closed.
    qint16 CommPort() const;
    void setCommPort(qint16 port);
    // 4 ReadyForReceive: set it TRUE when a telegram has been taken.
    bool ReadyForReceive() const;
    void setReadyForReceive(bool ready);
    // 5..8 the received telegram.
    qint16 ReceivedTeleLen() const;          // -1 after OpenPort until a telegram is stored
    quint16 ReceivedTeleStatus() const;
    qint32 ReceivedTeleTimerTicks() const;
    double ReceivedTeleTimeDate() const;
    // 9 TeleAllBytes: raw mode (frames passed and sent as they stand).
    bool TeleAllBytes() const;
    void setTeleAllBytes(bool on);
    // 10 TransmitTeleLen: stored only when 1..1023.
    qint16 TransmitTeleLen() const;
    void setTransmitTeleLen(qint16 len);
    // 11..13 outcome of the last send.
    quint16 TransmitTeleStatus() const;
    double TransmitTeleTimeDate() const;
    qint32 TransmitTeleTimerTicks() const;
    // 14 PCAdr: on an open active interface a value 1..254 is announced to
    // the interface first.
    qint16 PCAdr() const;
    void setPCAdr(qint16 adr);
    // 15 TransmitTeleArray (write-only): accepted only as a one-dimensional
    // array of I2 (QList<qint16>) of at most 1024 elements; anything else
    // (QList<int>, QVariantList, nested lists) is ignored.
    Q_INVOKABLE void setTransmitTeleArray(const QVariant &array);
    void setTransmitTeleArray(const QList<qint16> &array);
    // 16 PCAnswerMode: FALSE clears every answer bit.
    bool PCAnswerMode() const;
    void setPCAnswerMode(bool on);
    // 17 Connected: the port is open.
    bool Connected() const;
    // 18 OpenPort / 19 ClosePort: results KeBus32Status::OPEN_* / CLOSE_*.
    Q_INVOKABLE quint16 OpenPort();
    Q_INVOKABLE quint16 ClosePort();
    // 20 TransmitTele: sends the transmit telegram. Without a detected
    // interface (kind 0 or 1) nothing is sent: status 0xF003 with the port
    // closed, 0xF001 with it open, times of the call.
    Q_INVOKABLE void TransmitTele();
    // 21 WaitForReceive: waits up to DurationTicks - 50 ms for input (any
    // value; 50 or less does not wait) and receives one telegram; no input,
    // or nothing that passes the filters, gives status 0xF001 and length -1.
    Q_INVOKABLE void WaitForReceive(qint32 DurationTicks);
    // 22 ChangeFilters: every entry of each table picked by FilterTyp's bits
    // (1 targets, 2 functions, 4 transmitters) takes NewValue.
    Q_INVOKABLE void ChangeFilters(qint16 FilterTyp, qint16 NewValue);
    // 23 ReceivedTeleBytes(BytePos): slot 0..Len, else -1 (slot Len is the
    // checksum byte).
    Q_INVOKABLE qint16 ReceivedTeleBytes(qint16 BytePos) const;
    // 24..26 filter entries (Adr 0..255; else FALSE and a set is ignored).
    Q_INVOKABLE bool ShowFunctions(qint16 Adr) const;
    Q_INVOKABLE void setShowFunctions(qint16 Adr, bool show);
    Q_INVOKABLE bool ShowTargets(qint16 Adr) const;
    Q_INVOKABLE void setShowTargets(qint16 Adr, bool show);
    Q_INVOKABLE bool ShowTransmitters(qint16 Adr) const;
    Q_INVOKABLE void setShowTransmitters(qint16 Adr, bool show);
    // 27 TransmitTeleBytes(BytePos): slot 0..1023, else -1; a set stores the
    // low 8 bits and rebuilds TransmitTeleString.
    Q_INVOKABLE qint16 TransmitTeleBytes(qint16 BytePos) const;
    Q_INVOKABLE void setTransmitTeleBytes(qint16 BytePos, qint16 value);
    // 28 Baudrate: while open the line set-up runs again.
    qint32 Baudrate() const;
    void setBaudrate(qint32 baud);
    // 29 TransmitTeleString: Latin-1 characters, one per slot, at most 1024
    // (longer texts are cut; characters beyond Latin-1 become '?').
    QString TransmitTeleString() const;
    void setTransmitTeleString(const QString &text);
    // 30 ReceivedTeleString: slots 0..Len-1 as Latin-1 characters.
    QString ReceivedTeleString() const;
    // 31/32 acknowledgement times in ms.
    qint16 QuittTO() const;
    void setQuittTO(qint16 ms);
    qint16 QuittTOLong() const;
    void setQuittTOLong(qint16 ms);
    // 33 TransmitAndReceive: TransmitTele, then WaitForReceive when the
    // transmit status is 6, 0 or 1; otherwise the received status is 0xF001
    // and the length -1.
    Q_INVOKABLE void TransmitAndReceive(qint32 DurationTicks);
    // -552 AboutBox: the about dialog, modal.
    Q_INVOKABLE void AboutBox();

    // --- beyond the dispatch interface ----------------------------------------------
    // The watch thread lost its line (device hung up or failed). Cleared by
    // the next successful OpenPort.
    bool LineFailed() const;
    // Why the last OpenPort failed: the device it tried for CommPort ("" when
    // the port number is not mapped to one) and the system's error number
    // (errno) of that device's open, 0 when the device opened and a later
    // step failed (the result code tells which).
    QString lastOpenDevice() const;
    int lastOpenError() const;
    // The system's error number with which the line failed (LineFailed);
    // 0 when the device hung up without one.
    int lineError() const;
    // Detected interface kind (KeBus32Status::IF_KIND_*).
    qint16 interfaceKind() const;
    // The watch thread is running.
    bool watchThreadRunning() const;
    // Before a stop, with event notification on: reads the input queue dry
    // (empty for some 20 ms) for at most boundMs, delivering every telegram received meanwhile and
    // every one already announced (TeleReceived, on this thread, before it
    // returns) as long as the receiver sets ReadyForReceive back. Returns
    // the bytes left in the input queue (a telegram not complete at the
    // end, or what the bound cut off); 0 when nothing was left or the
    // control does not receive on its watch thread.
    int drainInput(int boundMs);
    // The control's persistent state changed since the last clearModified()
    // (every setter marks it except ChangeFilters).
    bool isModified() const;
    void clearModified();
    // The two persisted properties, under their names "UseEventNotification"
    // and "TestForInterface"; loading missing names gives the defaults
    // (FALSE, TRUE).
    QVariantMap saveProperties() const;
    void loadProperties(const QVariantMap &values);
    // The about dialog (not shown); AboutBox() shows it modally.
    QWidget *createAboutDialog(QWidget *parent = nullptr) const;

    // Automation date <-> local date and time (millisecond precision).
    static QDateTime dateTimeFromAutomation(double date);
    static double automationFromDateTime(const QDateTime &dateTime);

signals:
    // A telegram was received and is held until ReadyForReceive is set TRUE.
    void TeleReceived();
    // The watch thread ended because the line failed (LineFailed is TRUE).
    void lineFailed();

private:
    void markModified();
    void deliverTelegram();
    void deliverLineFailure();

    std::unique_ptr<KeBus32Private> d;
    friend class KeBus32Private;
};

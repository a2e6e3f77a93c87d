/*
 * KeBusControl puts a KeBus32 control behind the BusControl interface. Settings and port calls are
 * passed straight through, and wire() links the control's TeleReceived and lineFailed signals to
 * the owner's onTeleReceived and onLineFailed callbacks. A telegram stays held until takeTelegram
 * reads it and sets ReadyForReceive back, which lets the control deliver the next one. The free
 * functions build the user's failure text from the device name, errno and the OpenPort result
 * code.
 */
#include "logger/BusControl.h"

#include "buscontrol/KeBus32.h"
#include "platform/serial/SerialLine.h"

#include <system_error>

KeBusControl::KeBusControl() : m_bus(std::make_unique<KeBus32>())
{
    wire();
}

KeBusControl::KeBusControl(KeBus32Options options)
    : m_bus(std::make_unique<KeBus32>(std::move(options)))
{
    wire();
}

KeBusControl::~KeBusControl()
{
    // Disconnecting every signal of the control first keeps the wired lambdas, which capture this,
    // from running while ClosePort ends the line in a half-destroyed object.
    m_bus->disconnect();
    if (m_bus->Connected())
        m_bus->ClosePort();
}

void KeBusControl::wire()
{
    // With no owner callback, ReadyForReceive is set back at once: the telegram is let go and the
    // control is never left holding one nobody takes.
    QObject::connect(m_bus.get(), &KeBus32::TeleReceived, m_bus.get(), [this] {
        if (onTeleReceived)
            onTeleReceived();
        else
            m_bus->setReadyForReceive(true);
    });
    QObject::connect(m_bus.get(), &KeBus32::lineFailed, m_bus.get(), [this] {
        if (onLineFailed)
            onLineFailed();
    });
}

void KeBusControl::ChangeFilters(qint16 filterTyp, qint16 newValue) { m_bus->ChangeFilters(filterTyp, newValue); }
void KeBusControl::setShowTargets(qint16 adr, bool show) { m_bus->setShowTargets(adr, show); }
void KeBusControl::setShowTransmitters(qint16 adr, bool show) { m_bus->setShowTransmitters(adr, show); }
void KeBusControl::setShowFunctions(qint16 adr, bool show) { m_bus->setShowFunctions(adr, show); }
void KeBusControl::setPCAnswerMode(bool on) { m_bus->setPCAnswerMode(on); }
void KeBusControl::setCommPort(qint16 port) { m_bus->setCommPort(port); }
void KeBusControl::setUseEventNotification(bool on) { m_bus->setUseEventNotification(on); }
quint16 KeBusControl::OpenPort() { return m_bus->OpenPort(); }
quint16 KeBusControl::ClosePort() { return m_bus->ClosePort(); }
bool KeBusControl::Connected() const { return m_bus->Connected(); }

ReceivedTelegram KeBusControl::takeTelegram()
{
    const int len = m_bus->ReceivedTeleLen();
    // The length is read first, and the accessor fetches bytes 0 to len-1 one by one. The
    // automation timestamp is converted to a date and time here.
    ReceivedTelegram t = ReceivedTelegram::fromAccessors(
        len, [this](int n) { return int(m_bus->ReceivedTeleBytes(qint16(n))); }, int(m_bus->ReceivedTeleStatus()),
        KeBus32::dateTimeFromAutomation(m_bus->ReceivedTeleTimeDate()));
    // Released only after every field is read, since the control may store the next telegram as
    // soon as ReadyForReceive is true.
    m_bus->setReadyForReceive(true);
    return t;
}

int KeBusControl::drainReceived(int boundMs)
{
    return m_bus->drainInput(boundMs);
}

QString KeBusControl::openFailure(quint16 result) const
{
    return fPortFailureText(m_bus->lastOpenDevice(), m_bus->lastOpenError(), result, m_bus->CommPort());
}

QString KeBusControl::lineFailure() const
{
    return fLineFailureText(m_bus->lastOpenDevice(), m_bus->lineError());
}

namespace {
// The system text's first letter is lowered so it reads on after "device: ", as in "device or
// resource busy".
QString systemReason(int error)
{
    QString text = QString::fromStdString(std::generic_category().message(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}
}  // namespace

QString fPortFailureText(const QString &device, int error, quint16 result, int comPort)
{
    // An empty device with a port number means no device is mapped; for example, comPort 3 gives
    // "COM3 is not mapped…".
    if (device.isEmpty() && comPort > 0)
        return QStringLiteral("COM%1 is not mapped to a device (settings section Ports)").arg(comPort);
    QString reason;
    // A nonzero errno wins over the result code; the code's meaning is used only when the open
    // itself did not fail.
    if (error != 0) {
        reason = systemReason(error);
    } else {
        switch (result) {
        case 0xF001: reason = QStringLiteral("the device could not be opened"); break;
        case 0xF002: reason = QStringLiteral("the port is open already"); break;
        case 0xF003: reason = QStringLiteral("the line could not be set up"); break;
        case 0xF004: reason = QStringLiteral("the receiving thread did not start"); break;
        case 0xF005: reason = QStringLiteral("no bus interface answered"); break;
        case 0xF006: reason = QStringLiteral("no event loop to hand telegrams to"); break;
        case 0xF007: reason = QStringLiteral("the device refused the line settings"); break;
        case 0xF009: reason = QStringLiteral("the bus interface did not answer its set-up commands"); break;
        default: reason = QStringLiteral("the port did not open"); break;
        }
    }
    // Without a device name, only the reason is returned.
    return device.isEmpty() ? reason : device + QStringLiteral(": ") + reason;
}

QString fLineFailureText(const QString &device, int error)
{
    // Error 0 is reported as a hang-up rather than a system error.
    const QString reason = error != 0 ? systemReason(error) : QStringLiteral("the device hung up");
    return device.isEmpty() ? reason : device + QStringLiteral(": ") + reason;
}

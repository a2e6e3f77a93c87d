#include "logger/BusControl.h"

#include "buscontrol/KeBus32.h"
#include "platform/serial/SerialLine.h"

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
    m_bus->disconnect();
    if (m_bus->Connected())
        m_bus->ClosePort();
}

void KeBusControl::wire()
{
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
    ReceivedTelegram t = ReceivedTelegram::fromAccessors(
        len, [this](int n) { return int(m_bus->ReceivedTeleBytes(qint16(n))); }, int(m_bus->ReceivedTeleStatus()),
        KeBus32::dateTimeFromAutomation(m_bus->ReceivedTeleTimeDate()));
    m_bus->setReadyForReceive(true);
    return t;
}

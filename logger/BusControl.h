// The members of a bus interface control that the tray form uses for
// logging, behind a small interface so that the start and stop routines can
// be exercised without a serial port. KeBusControl is the real one over a
// KeBus32 control.
#pragma once

#include "logger/TelegramDecoder.h"

#include <QObject>

#include <functional>
#include <memory>

class KeBus32;
struct KeBus32Options;

// The reason of a failed OpenPort for the user: the device and the
// system's error (errno, 0 when the device opened and a later step failed,
// then the result code's meaning), or that the port number is not mapped to
// a device. Without a device and a port number: the result code's meaning.
QString fPortFailureText(const QString &device, int error, quint16 result, int comPort);
// The reason of a line failure: the device and the system's error, or that
// it hung up (error 0).
QString fLineFailureText(const QString &device, int error);

class BusControl {
public:
    virtual ~BusControl() = default;

    virtual void ChangeFilters(qint16 filterTyp, qint16 newValue) = 0;
    virtual void setShowTargets(qint16 adr, bool show) = 0;
    virtual void setShowTransmitters(qint16 adr, bool show) = 0;
    virtual void setShowFunctions(qint16 adr, bool show) = 0;
    virtual void setPCAnswerMode(bool on) = 0;
    virtual void setCommPort(qint16 port) = 0;
    virtual void setUseEventNotification(bool on) = 0;
    virtual quint16 OpenPort() = 0;
    virtual quint16 ClosePort() = 0;
    virtual bool Connected() const = 0;

    // The telegram just announced, taken over; the control may then deliver
    // the next one.
    virtual ReceivedTelegram takeTelegram() = 0;
    // Before a stop: every telegram that reached the machine is delivered
    // (onTeleReceived, before it returns), reading the input queue for at
    // most boundMs. Returns the bytes of an incomplete telegram left.
    virtual int drainReceived(int boundMs)
    {
        (void)boundMs;
        return 0;
    }

    // Why the last OpenPort failed with this result, naming the device and
    // the system's reason ("/dev/ttyUSB0: device or resource busy"); why
    // the line failed ("/dev/ttyUSB0: the device hung up"). "" when the
    // control cannot tell.
    virtual QString openFailure(quint16 result) const { return fPortFailureText({}, 0, result, 0); }
    virtual QString lineFailure() const { return {}; }

    // Called on the owner's thread for each received telegram and when the
    // line failed (adapter unplugged).
    std::function<void()> onTeleReceived;
    std::function<void()> onLineFailed;
};

// The real control.
class KeBusControl final : public BusControl {
public:
    KeBusControl();
    explicit KeBusControl(KeBus32Options options);
    ~KeBusControl() override;

    void ChangeFilters(qint16 filterTyp, qint16 newValue) override;
    void setShowTargets(qint16 adr, bool show) override;
    void setShowTransmitters(qint16 adr, bool show) override;
    void setShowFunctions(qint16 adr, bool show) override;
    void setPCAnswerMode(bool on) override;
    void setCommPort(qint16 port) override;
    void setUseEventNotification(bool on) override;
    quint16 OpenPort() override;
    quint16 ClosePort() override;
    bool Connected() const override;
    ReceivedTelegram takeTelegram() override;
    int drainReceived(int boundMs) override;
    QString openFailure(quint16 result) const override;
    QString lineFailure() const override;

    KeBus32 &control() { return *m_bus; }

private:
    void wire();
    std::unique_ptr<KeBus32> m_bus;
};

// Makes the control of interface index i (0..3).
using BusControlFactory = std::function<std::unique_ptr<BusControl>(int index)>;

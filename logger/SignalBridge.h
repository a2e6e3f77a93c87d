// Ends the logging program in order on SIGTERM, SIGINT and SIGHUP (session
// logout, service stop): the signal handler only writes a byte into a socket
// pair; the UI thread reads it and asks the tray form to end, which stops
// every logging interface first.
#pragma once

#include <QObject>

class QSocketNotifier;

class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void endRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};

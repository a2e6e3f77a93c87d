// A program's local message endpoint: one listening local socket per program
// title in a folder only the user can enter, guarded by a lock file so that
// one process at a time owns a title and a crashed owner's leftovers do not
// block the next start.
//
// A frame is three 32-bit whole numbers, little-endian: the message number,
// the first and the second parameter (12 bytes). A connection may carry any
// number of whole frames; what is left over when it closes is malformed.
//
// The folder: $KAPE417_RUNTIME_DIR when set (tests give each run its own),
// else "kape417" in the user's runtime folder ($XDG_RUNTIME_DIR), else
// "kape417-<uid>" in the temporary folder; it is created with mode 0700 and
// refused when another user owns it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace kape::messaging {

inline constexpr int kFrameSize = 12;

struct Frame {
    qint32 message = 0;
    qint32 wParam = 0;
    qint32 lParam = 0;
    bool operator==(const Frame &) const = default;
};

QByteArray encodeFrame(const Frame &frame);
// Exactly kFrameSize bytes, else nothing.
std::optional<Frame> decodeFrame(const QByteArray &bytes);

// The endpoint folder (created private when missing); "" with a reason in
// *error when no private folder can be had.
QString endpointDirectory(QString *error = nullptr);
// The socket path of a title; "" for a title that cannot name a file
// (empty, with '/', starting with '.', too long) or without a folder.
QString endpointPath(const QString &title, QString *error = nullptr);

// True when a connection to the title's endpoint succeeds.
bool endpointReachable(const QString &title);

enum class PostResult { Posted = 0, Failed = 1, NotRunning = 2 };
// Connects, writes the frame and closes; does not wait for the receiver.
PostResult postFrame(const QString &title, const Frame &frame);
// Writes raw bytes to the endpoint (for tests of malformed input).
PostResult postBytes(const QString &title, const QByteArray &bytes);

class LocalEndpoint : public QObject
{
    Q_OBJECT
public:
    enum class ClaimResult { Claimed, HeldByOther, Failed };

    // Takes the title's lock and starts listening. Null when another live
    // process holds the title (HeldByOther) or something failed (Failed,
    // reason in *error). Needs the application object (event loop).
    static LocalEndpoint *claim(const QString &title, ClaimResult *result = nullptr,
                                QString *error = nullptr, QObject *parent = nullptr);
    ~LocalEndpoint() override;

    // Stops listening and gives the lock up at once (the object itself may
    // be deleted later).
    void shutdown();

    QString title() const { return m_title; }
    QString path() const { return m_path; }

signals:
    void frameReceived(qint32 message, qint32 wParam, qint32 lParam);
    void malformedInput();

private:
    LocalEndpoint(const QString &title, const QString &path, QObject *parent);
    void acceptConnections();
    void readFrames(QLocalSocket *socket);
    void finishConnection(QLocalSocket *socket);
    // Stops reading a connection; frees it once no signal is under way.
    void retireConnection(QLocalSocket *socket);

    class DeliveryScope;

    QString m_title;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_delivering = 0;                // signals under way (nested loops)
    QList<QPointer<QObject>> m_retired;  // ended connections, freed after them
};

}  // namespace kape::messaging

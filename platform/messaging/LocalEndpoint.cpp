#include "platform/messaging/LocalEndpoint.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kape::messaging {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 1000;
// A connection that sends nothing for this long is dropped.
constexpr int kIdleTimeoutMs = 10000;
// At most this many frames per connection.
constexpr int kMaxFramesPerConnection = 256;

const char *const kBufferProperty = "kapeFrameBuffer";
const char *const kCountProperty = "kapeFrameCount";

}  // namespace

// Counts the signals under way: a receiver may run a nested event loop in
// which connections end, and those must outlive the delivery.
class LocalEndpoint::DeliveryScope
{
public:
    explicit DeliveryScope(LocalEndpoint *endpoint) : m_endpoint(endpoint) { ++m_endpoint->m_delivering; }
    ~DeliveryScope()
    {
        if (--m_endpoint->m_delivering > 0)
            return;
        const QList<QPointer<QObject>> retired = std::exchange(m_endpoint->m_retired, {});
        for (const QPointer<QObject> &socket : retired) {
            if (socket)
                socket->deleteLater();
        }
    }
    DeliveryScope(const DeliveryScope &) = delete;
    DeliveryScope &operator=(const DeliveryScope &) = delete;

private:
    LocalEndpoint *m_endpoint;
};

namespace {

// Creates the folder when missing and makes sure only this user can use it.
bool makePrivateFolder(const QString &dir, QString *error)
{
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(dir);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (error)
            *error = QStringLiteral("%1 belongs to another user").arg(dir);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make %1 private").arg(dir);
        return false;
    }
    return true;
}

bool validTitle(const QString &title)
{
    return !title.isEmpty() && title.size() <= 64 && !title.startsWith(u'.') && !title.contains(u'/')
           && !title.contains(QChar(0));
}

}  // namespace

QByteArray encodeFrame(const Frame &frame)
{
    QByteArray bytes(kFrameSize, '\0');
    qToLittleEndian<qint32>(frame.message, bytes.data());
    qToLittleEndian<qint32>(frame.wParam, bytes.data() + 4);
    qToLittleEndian<qint32>(frame.lParam, bytes.data() + 8);
    return bytes;
}

std::optional<Frame> decodeFrame(const QByteArray &bytes)
{
    if (bytes.size() != kFrameSize)
        return std::nullopt;
    Frame f;
    f.message = qFromLittleEndian<qint32>(bytes.constData());
    f.wParam = qFromLittleEndian<qint32>(bytes.constData() + 4);
    f.lParam = qFromLittleEndian<qint32>(bytes.constData() + 8);
    return f;
}

QString endpointDirectory(QString *error)
{
    QString dir = qEnvironmentVariable("KAPE417_RUNTIME_DIR");
    if (dir.isEmpty()) {
        // The session's runtime folder when it is a folder of this user,
        // else a private folder of our own in the temporary folder.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid())
            dir = runtime + QStringLiteral("/kape417");
        else
            dir = QDir::tempPath() + QStringLiteral("/kape417-") + QString::number(::geteuid());
    }
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    if (!makePrivateFolder(dir, error))
        return {};
    return dir;
}

QString endpointPath(const QString &title, QString *error)
{
    if (!validTitle(title)) {
        if (error)
            *error = QStringLiteral("not a usable program title: \"%1\"").arg(title);
        return {};
    }
    const QString dir = endpointDirectory(error);
    if (dir.isEmpty())
        return {};
    const QString path = dir + u'/' + title;
    if (QFile::encodeName(path).size() >= int(sizeof(sockaddr_un::sun_path))) {
        if (error)
            *error = QStringLiteral("endpoint path too long: %1").arg(path);
        return {};
    }
    return path;
}

bool endpointReachable(const QString &title)
{
    const QString path = endpointPath(title);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    const bool connected = socket.waitForConnected(kConnectTimeoutMs);
    socket.abort();
    return connected;
}

PostResult postBytes(const QString &title, const QByteArray &bytes)
{
    const QString path = endpointPath(title);
    if (path.isEmpty())
        return PostResult::NotRunning;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return PostResult::NotRunning;
    if (socket.write(bytes) != bytes.size())
        return PostResult::Failed;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs)) {
            socket.abort();
            return PostResult::Failed;
        }
    }
    socket.disconnectFromServer();
    return PostResult::Posted;
}

PostResult postFrame(const QString &title, const Frame &frame)
{
    return postBytes(title, encodeFrame(frame));
}

LocalEndpoint::LocalEndpoint(const QString &title, const QString &path, QObject *parent)
    : QObject(parent), m_title(title), m_path(path)
{
}

LocalEndpoint *LocalEndpoint::claim(const QString &title, ClaimResult *result, QString *error, QObject *parent)
{
    auto setResult = [&](ClaimResult r) {
        if (result)
            *result = r;
    };
    const QString path = endpointPath(title, error);
    if (path.isEmpty()) {
        setResult(ClaimResult::Failed);
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            setResult(ClaimResult::HeldByOther);
        } else {
            if (error)
                *error = QStringLiteral("cannot create the lock file %1.lock").arg(path);
            setResult(ClaimResult::Failed);
        }
        return nullptr;
    }
    // The lock is ours: whatever socket is left under the name belongs to a
    // dead owner.
    QLocalServer::removeServer(path);

    std::unique_ptr<LocalEndpoint> endpoint(new LocalEndpoint(title, path, parent));
    endpoint->m_lock = std::move(lock);
    endpoint->m_server = new QLocalServer(endpoint.get());
    endpoint->m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!endpoint->m_server->listen(path)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(path, endpoint->m_server->errorString());
        setResult(ClaimResult::Failed);
        return nullptr;
    }
    connect(endpoint->m_server, &QLocalServer::newConnection, endpoint.get(), &LocalEndpoint::acceptConnections);
    setResult(ClaimResult::Claimed);
    return endpoint.release();
}

LocalEndpoint::~LocalEndpoint()
{
    shutdown();
}

void LocalEndpoint::shutdown()
{
    if (m_server)
        m_server->close();  // removes the socket file
    if (m_lock)
        m_lock->unlock();
}

void LocalEndpoint::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty(kBufferProperty, QByteArray());
        socket->setProperty(kCountProperty, 0);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, [this, socket] { finishConnection(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            readFrames(socket);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishConnection(socket); });
        idle->start();
        QPointer<QLocalSocket> guard(socket);
        if (socket->bytesAvailable() > 0)
            readFrames(socket);
        if (guard && socket->state() != QLocalSocket::ConnectedState)
            finishConnection(socket);
    }
}

void LocalEndpoint::readFrames(QLocalSocket *socket)
{
    QPointer<QLocalSocket> guard(socket);
    if (socket->property(kCountProperty).toInt() < 0)
        return;  // already finished
    // The state lives on the socket and is read afresh for every frame: a
    // receiver may run a nested event loop that reads from it meanwhile.
    // What arrived during such a loop is read here too, since the socket
    // does not announce it again while its signal is under way.
    for (;;) {
        if (!guard)
            return;
        int count = socket->property(kCountProperty).toInt();
        if (count < 0)
            return;
        QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
        socket->setProperty(kBufferProperty, buffer);
        if (buffer.size() < kFrameSize)
            return;
        const auto frame = decodeFrame(buffer.left(kFrameSize));
        buffer.remove(0, kFrameSize);
        if (++count > kMaxFramesPerConnection) {
            retireConnection(socket);
            DeliveryScope delivering(this);
            emit malformedInput();
            return;
        }
        socket->setProperty(kBufferProperty, buffer);
        socket->setProperty(kCountProperty, count);
        DeliveryScope delivering(this);
        emit frameReceived(frame->message, frame->wParam, frame->lParam);
    }
}

void LocalEndpoint::finishConnection(QLocalSocket *socket)
{
    QPointer<QLocalSocket> guard(socket);
    if (socket->property(kCountProperty).toInt() < 0)
        return;
    // Whole frames still buffered (also those held back by a delivery under
    // way) go out before the connection ends.
    readFrames(socket);
    if (!guard || socket->property(kCountProperty).toInt() < 0)
        return;
    const bool leftover = !socket->property(kBufferProperty).toByteArray().isEmpty();
    retireConnection(socket);
    if (leftover) {
        DeliveryScope delivering(this);
        emit malformedInput();
    }
}

void LocalEndpoint::retireConnection(QLocalSocket *socket)
{
    socket->setProperty(kCountProperty, -1);
    socket->abort();
    // Never freed while a signal is under way: its receiver may be in a
    // nested event loop with this very socket's signal further down the
    // stack, and a deferred deletion would run inside that loop.
    if (m_delivering > 0)
        m_retired.append(socket);
    else
        socket->deleteLater();
}

}  // namespace kape::messaging

#include "Ausw/Reports/ExportFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kape::reports {

QString ioErrorText(const QFileDevice &device, int savedErrno)
{
    // Qt leaves some write failures without a text of their own.
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return device.errorString();
}

ExportFile::ExportFile(const QString &path) : path_(path), file_(path)
{
    file_.setDirectWriteFallback(false);
}

QString ExportFile::open()
{
    const QFileInfo info(path_);
    if (!info.absoluteDir().exists())
        return QStringLiteral("The folder %1 does not exist.")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    // Unbuffered: the writers hand over large chunks, and a failing write
    // is seen (with its reason) at the call that caused it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("Cannot create %1: %2")
            .arg(QDir::toNativeSeparators(path_), file_.errorString());
    return {};
}

bool ExportFile::write(const QByteArray &bytes)
{
    if (!writeError_.isEmpty())
        return false;
    errno = 0;
    if (file_.write(bytes) != bytes.size()) {
        writeError_ = ioErrorText(file_, errno);
        return false;
    }
    return true;
}

bool ExportFile::seek(qint64 pos)
{
    if (!writeError_.isEmpty())
        return false;
    errno = 0;
    if (!file_.seek(pos)) {
        writeError_ = ioErrorText(file_, errno);
        return false;
    }
    return true;
}

QString ExportFile::commit()
{
    if (!writeError_.isEmpty())
        return cancel(QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path_), writeError_));
    if (!file_.commit())
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path_), file_.errorString());
    return {};
}

QString ExportFile::cancel(const QString &reason)
{
    if (file_.isOpen()) {
        file_.cancelWriting();
        file_.commit();  // after cancelWriting: removes the temporary file only
    }
    return reason;
}

}  // namespace kape::reports

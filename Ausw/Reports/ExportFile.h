// The target of one export: a QSaveFile in the target's folder. Nothing is
// visible under the target's name until commit() succeeds; on any failure
// (folder missing or not writable, disk full, file-size limit, a source
// failure) the previous file stays as it was and the temporary file is
// removed. No direct-write fallback: an unwritable folder is an error.
#pragma once

#include <QSaveFile>
#include <QString>

namespace kape::reports {

// The reason a read or write of `device` failed: the system's text for
// `savedErrno` (errno right after the failing call) when there is one.
QString ioErrorText(const QFileDevice &device, int savedErrno);

class ExportFile {
public:
    explicit ExportFile(const QString &path);
    // Empty on success, else the reason.
    QString open();
    QIODevice &device() { return file_; }
    // Writes `bytes`; false once any write has failed (the reason then comes
    // from commit()).
    bool write(const QByteArray &bytes);
    // Moves to `pos` for the next write (a writer that fills in bytes it
    // knows only later); false once a write or seek has failed.
    bool seek(qint64 pos);
    qint64 pos() const { return file_.pos(); }
    // Makes the file visible under its name; empty on success, else the reason.
    QString commit();
    // Drops the temporary file and keeps the old one; returns `reason`.
    QString cancel(const QString &reason);
    QString path() const { return path_; }

private:
    QString path_;
    QSaveFile file_;
    QString writeError_;
};

}  // namespace kape::reports

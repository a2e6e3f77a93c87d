// Rows of an evaluation as the report shows them, for the export tests.
#pragma once

#include "Ausw/Reports/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kape::reports::test {

inline QList<ExportColumn> evalColumns()
{
    return {{QStringLiteral("Schnittstelle"), ExportKind::Number},
            {QStringLiteral("Zutritts-\rart"), ExportKind::Text},
            {QStringLiteral("Code/Karte"), ExportKind::Text},
            {QStringLiteral("Benutzer"), ExportKind::Text},
            {QStringLiteral("Von"), ExportKind::Text},
            {QStringLiteral("Datum/Zeit"), ExportKind::DateTime},
            {QStringLiteral("Status"), ExportKind::Text}};
}

// A start row, an umlaut user, a user with a comma and quotes, an empty
// status, a stop row.
inline QList<QVariantList> evalRows()
{
    const QVariant null;
    return {
        {1, QStringLiteral("Start/Stop"), null, null, null,
         QDateTime(QDate(2024, 3, 1), QTime(7, 0, 0)), null},
        {1, QStringLiteral("Code"), QStringLiteral("1234"), QStringLiteral("Jürgen Müller-Straße"),
         QStringLiteral("Tür Süd"), QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9)),
         QStringLiteral("Zutritt")},
        {2, QStringLiteral("Karte"), QStringLiteral("00A1"), QStringLiteral("Meier, \"Kalle\""),
         QStringLiteral("Haupteingang"), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)),
         QString()},
        {1, QStringLiteral("Start/Stop"), null, null, null,
         QDateTime(QDate(2024, 3, 2), QTime(18, 30, 0)), null},
    };
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a program; its standard output, or a failure of the test.
inline QByteArray runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// The Python the distribution's xlrd package belongs to.
inline const QString kPython = QStringLiteral("/usr/bin/python3");

}  // namespace kape::reports::test

// The million-event fixture of the evaluation benchmarks:
// $KAPE_BENCH_DIR/kape-eval-1m.MDB (else in the current folder), made on
// first use and kept: 1,000,000 events over 2024 and 2025 on four
// interfaces, codes, cards and fingerprints with every status, start and stop
// rows (NULL status) and users with umlauts. KAPE_BENCH_EVENTS sets another
// size.
#pragma once

#include "bench/BenchSupport.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>

#include <cstdio>

namespace kape::bench {

// Fixture size: KAPE_BENCH_EVENTS when it reads as a positive number; zero, negative or unreadable
// values give 1,000,000.
inline int eventCount()
{
    const int n = qEnvironmentVariableIntValue("KAPE_BENCH_EVENTS");
    return n > 0 ? n : 1000000;
}

// Writes the fixture.
inline bool generateFixture(const QString &path, int events)
{
    QString err;
    if (!kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) {
        fprintf(stderr, "cannot create %s: %s\n", qPrintable(path), qPrintable(err));
        return false;
    }
    kape::db::Database db;
    if (!db.open(path))
        return false;
    const char *users[] = {"Müller, Jürgen", "Özdemir, Ayşe", "Schäfer, Björn", "Weiß, Hans", "Meier, Anna",
                           "Straße, Öli",    "Ärmel, Ute",    "Becker, Tom",    "O'Neill, Sean", "Zoë Brandt"};
    const char *doors[] = {"Haupteingang", "Büro", "Lager", "Tür 4", "Küche", "Außentür", "Keller", "Tor"};
    QSqlQuery q(db.connection());
    // All inserts share one transaction, committed only after the last row.
    kape::db::Transaction tx(db);
    q.prepare(QStringLiteral("INSERT INTO StdEval (InterfaceNr, AccessMode, CodeCardID, \"User\", TransAdr, Von, "
                             "Date_Time, Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    // 731 days: 366 for the leap year 2024 plus 365 for 2025.
    const qint64 span = qint64(731) * 86400;   // 2024 and 2025
    quint32 seed = 12345;
    // A fixed-seed linear congruential generator keeps bits 8 to 31 of the state, so every
    // generated fixture of a given size holds the same rows.
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    for (int i = 0; i < events; ++i) {
        // Events are spread evenly: event i lies i * span / events seconds after the start,
        // computed in 64 bits; with 1,000,000 events, event 500,000 lands at 31,579,200 s, 31 Dec
        // 2024 12:00.
        const QDateTime when = start.addSecs(qint64(i) * span / events);
        const int iface = 1 + int(rnd() % 4);
        // Every 5000th event, the first included, is a start or stop row: mode 0, code "Start",
        // and NULL user, TransAdr, Von and Status.
        const bool startStop = i % 5000 == 0;
        const int modes[] = {1, 2, 4};
        const int mode = startStop ? 0 : modes[rnd() % 3];
        // Status 1 is listed four times, so it is drawn for about four in seven events.
        const int statuses[] = {1, 1, 1, 1, 2, 4, 8};
        const int door = int(rnd() % 8);
        // TransAdr is prefix + door + 1: 1 to 8 for mode 1, 17 to 24 for mode 2, 193 to 200 for
        // mode 4.
        const int prefix = mode == 1 ? 0 : (mode == 2 ? 0x10 : 0xC0);
        q.addBindValue(iface);
        q.addBindValue(mode);
        q.addBindValue(startStop ? QStringLiteral("Start") : QString::number(1000 + rnd() % 5000));
        q.addBindValue(startStop ? QVariant() : QVariant(QString::fromUtf8(users[rnd() % 10])));
        q.addBindValue(startStop ? QVariant() : QVariant(prefix + door + 1));
        q.addBindValue(startStop ? QVariant()
                                 : QVariant(QStringLiteral("%1 %2 %3")
                                                .arg(mode == 1 ? "PAD" : (mode == 2 ? "KRV" : "TWZ"))
                                                .arg(door + 1)
                                                .arg(QString::fromUtf8(doors[door]))));
        q.addBindValue(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(startStop ? QVariant() : QVariant(statuses[rnd() % 7]));
        if (!q.exec()) {
            fprintf(stderr, "insert failed\n");
            return false;
        }
    }
    return tx.commit();
}

// The fixture's path; made when it is missing.
inline QString evalFixturePath()
{
    // The default size gets kape-eval-1m.MDB and any other size kape-eval-<n>.MDB, so fixtures of
    // different sizes can sit side by side.
    const QString path = benchDir() + QStringLiteral("/kape-eval-%1.MDB").arg(eventCount() == 1000000 ? QStringLiteral("1m")
                                                                                      : QString::number(eventCount()));
    // Only the file's existence is checked; an existing file of that name is used as it is.
    if (!QFile::exists(path) && !generateFixture(path, eventCount()))
        qFatal("no fixture");
    return path;
}

} // namespace kape::bench

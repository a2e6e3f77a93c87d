// Shared fixtures of the logging program's tests: a temporary data folder
// with a template built from the schema, a fake monotonic clock.
#pragma once

#include "logger/TelegramDecoder.h"
#include "platform/db/Database.h"
#include "platform/serial/SerialLine.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

class FakeClock : public kape::serial::Clock {
public:
    std::int64_t now = 1000000;
    std::int64_t nowMs() const override { return now; }
    void sleepUntil(std::int64_t deadlineMs) override { now = std::max(now, deadlineMs); }
};

// A data folder in a fresh temporary directory, with the template of an
// event database made from the schema.
struct TempDataDir {
    QTemporaryDir tmp;
    QString dir;

    explicit TempDataDir(bool withTemplate = true)
    {
        EXPECT_TRUE(tmp.isValid());
        dir = tmp.path();
        if (withTemplate) {
            QString err;
            EXPECT_TRUE(kape::db::createFromSchema(dir + QStringLiteral("/KAPE_E_Clean.cdb"),
                                                   QStringLiteral("eval_template"), &err))
                << err.toStdString();
        }
    }

    // A fresh event database (a copy of the schema) at <dir>/<name>.
    QString makeEventDb(const QString &name = QStringLiteral("events.MDB")) const
    {
        const QString path = dir + QLatin1Char('/') + name;
        QString err;
        EXPECT_TRUE(kape::db::createFromSchema(path, QStringLiteral("eval_template"), &err)) << err.toStdString();
        return path;
    }
};

inline ReceivedTelegram makeTelegram(std::vector<std::uint8_t> body, std::uint16_t status, const QDateTime &when)
{
    ReceivedTelegram t;
    t.bytes = std::move(body);
    t.status = status;
    t.timeDate = when;
    return t;
}

// Fixtures of the start-up password tests: a private settings file with the
// product key, the built language database (English) opened for the
// evaluation program, and a recording message presenter.
#pragma once

#include "Ausw/shell/Password.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ausw_password {

class PasswordEnv {
public:
    QTemporaryDir tmp;
    QString settings;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};

    PasswordEnv()
    {
        EXPECT_TRUE(tmp.isValid());
        settings = tmp.path() + QStringLiteral("/settings.ini");
        QDir().mkpath(tmp.path() + QStringLiteral("/config"));
        qputenv("KAPE417_SETTINGS", settings.toUtf8());
        qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toUtf8());
        const QString lng = QStringLiteral(KAPE_STAGE_DIR) + QStringLiteral("/share/KAPE_Lng.mdb");
        QFile f(settings);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((QStringLiteral("[") + kProductKey + QStringLiteral("]\n")
                 + QStringLiteral("LangdatFile=\"") + lng + QStringLiteral("\"\n")
                 + QStringLiteral("LangdatNumber=dword:2\nHilfepfad=\"\"\nXPwd=\"\"\n"))
                    .toUtf8());
        f.close();
        kape::lang::closeLangDB();
        EXPECT_EQ(kape::lang::initLangDB(QStringLiteral("KAPE_Auswertung")), kape::lang::InitResult::Ok);
    }
    ~PasswordEnv() { kape::lang::closeLangDB(); }

    void setStored(const QString &value)
    {
        ASSERT_EQ(fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("XPwd"), value), 0);
    }
    QString stored() const { return fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("XPwd")); }
    QByteArray fileBytes() const
    {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // From here on every write of the settings fails (its lock cannot be
    // taken); reads go on.
    void breakWrites()
    {
        const QString lock = settings + QStringLiteral(".lock");
        QFile::remove(lock);
        ASSERT_TRUE(QDir().mkpath(lock));
    }

    // The boxes shown so far as "<text>|<title>|<style>" (English).
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto &r : presenter.requests)
            out.push_back((r.text + QLatin1Char('|') + r.title + QLatin1Char('|') + QString::number(r.style)).toStdString());
        return out;
    }
};

// Runs `act` on the modal dialog of type T as soon as `trigger` shows it;
// answers whether it was shown.
template <typename T>
bool withModal(const std::function<void(T &)> &act, const std::function<void()> &trigger)
{
    bool ran = false;
    QTimer::singleShot(0, [&] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget())) {
            ran = true;
            act(*dlg);
        }
    });
    trigger();
    QCoreApplication::processEvents();
    return ran;
}

}  // namespace ausw_password

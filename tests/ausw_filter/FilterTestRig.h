// Fixtures of the filter and search dialog tests: the language database in
// a chosen language, an event database with a few events, a recording
// message presenter and a small host standing in for the main window.
#pragma once

#include "tests/ausw_eval/EvalTestDb.h"
#include "tests/ausw_shell/AuswTestEnv.h"
#include "tests/ausw_shell/TestMainWindow.h"

#include "Ausw/shell/AuswShell.h"
#include "platform/ui/MessagePresenter.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>

namespace filtertest {

inline std::string s(const QString &q)
{
    return q.toStdString();
}

// The smallest main window the dialogs centre over.
class Host : public ausw::TestMainWindow {
public:
    Host() : TestMainWindow({.objectName = QStringLiteral("mdiAusw"), .geometry = QRect(100, 100, 1000, 800)}) {}
};

struct Rig {
    ausw::AuswEnv env;
    evaltest::EventDb db;
    kape::ui::RecordingMessagePresenter presenter;
    kape::ui::ScopedMessagePresenter scoped{&presenter};
    Host host;

    explicit Rig(int language = 1) : env(language) {}

    void ev(int iface, int mode, const QString &code, const QVariant &user, const QVariant &von, const QString &when,
            const QVariant &status)
    {
        db.add({iface, mode, code, user, von, when, status});
    }
    QStringList messages() const
    {
        QStringList out;
        for (const auto &r : presenter.requests)
            out << r.text + QStringLiteral(" | ") + r.title;
        return out;
    }
};

// Runs `fn` on the dialog of type T once it is shown modally (polling, so
// events processed while the dialog loads do not run it early).
template <class T, class Fn>
void onModal(Fn fn)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(d);
    });
    timer->start();
}

inline QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace filtertest

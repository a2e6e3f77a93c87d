// The main window knows its views through the view interface only: the
// rooms enter their views in the table of view kinds, and no file of the
// shell includes a header of the rooms (the views reach the main window
// through AuswShell.h, never through mdiAusw.h).
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/AuswViews.h"
#include "Ausw/shell/ViewTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace ausw;

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

const QString kAusw = QStringLiteral(KAPE_SOURCE_DIR "/Ausw");
const QStringList kRooms = {QStringLiteral("evaluations"), QStringLiteral("databasis"), QStringLiteral("Reports")};

// Every "#include" of the sources and headers of one folder of Ausw, as
// "file: included path".
QStringList includesOf(const QString &folder)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])"),
                                            QRegularExpression::MultilineOption);
    QStringList out;
    QDirIterator it(kAusw + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << s(path);
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = include.globalMatch(text); m.hasNext();)
            out << QFileInfo(path).fileName() + QStringLiteral(": ") + m.next().captured(1);
    }
    return out;
}

// Whether an included path names a file of one of the rooms: by its folder,
// or by a bare name that only a room has.
bool namesARoomFile(const QString &included)
{
    for (const QString &room : kRooms) {
        if (included.contains(room + QLatin1Char('/')))
            return true;
        if (!included.contains(QLatin1Char('/')) && QFile::exists(kAusw + QLatin1Char('/') + room + QLatin1Char('/') + included)
            && !QFile::exists(kAusw + QStringLiteral("/shell/") + included))
            return true;
    }
    return false;
}

}  // namespace

TEST(ShellLayering, TheShellIncludesNoHeaderOfTheRoomsAndTheViewsNoneOfTheMainWindow)
{
    const QStringList shell = includesOf(QStringLiteral("shell"));
    ASSERT_FALSE(shell.isEmpty()) << s(kAusw);
    QStringList wrong;
    for (const QString &line : shell)
        if (namesARoomFile(line.section(QStringLiteral(": "), 1)))
            wrong << line;
    EXPECT_TRUE(wrong.isEmpty()) << s(wrong.join(QStringLiteral("\n")));

    // The rooms see the main window as AuswMainWindow (AuswShell.h).
    wrong.clear();
    for (const QString &room : kRooms)
        for (const QString &line : includesOf(room))
            if (line.endsWith(QStringLiteral("/mdiAusw.h")) || line.endsWith(QStringLiteral(": mdiAusw.h")))
                wrong << room + QLatin1Char('/') + line;
    EXPECT_TRUE(wrong.isEmpty()) << s(wrong.join(QStringLiteral("\n")));
}

TEST(ViewTable, EveryKindHasItsViewAndAnEnteredMakerReplacesTheOldOne)
{
    AuswEnv env;
    uRegisterAuswViews();
    QWidget parent;
    for (ViewKind kind : {ViewKind::None, ViewKind::ProjDef, ViewKind::Datengrundlage, ViewKind::ShowDatengrundlage,
                          ViewKind::Auswertung}) {
        ASSERT_TRUE(fViewRegistered(kind)) << s(fViewFormName(kind));
        std::unique_ptr<AuswView> v(fMakeView(kind, &parent));
        ASSERT_NE(v, nullptr) << s(fViewFormName(kind));
        EXPECT_EQ(s(v->objectName()), s(fViewFormName(kind)));
        EXPECT_EQ(v->parentWidget(), &parent);
    }

    // A room's later entry wins; an empty maker takes the kind out; the
    // program's start enters it again.
    uRegisterView(ViewKind::Auswertung, [](QWidget *p) -> AuswView * { return new AuswView(QStringLiteral("other"), p); });
    std::unique_ptr<AuswView> other(fMakeView(ViewKind::Auswertung, &parent));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(s(other->objectName()), "other");
    uRegisterView(ViewKind::Auswertung, {});
    EXPECT_FALSE(fViewRegistered(ViewKind::Auswertung));
    EXPECT_EQ(fMakeView(ViewKind::Auswertung, &parent), nullptr);
    uRegisterAuswViews();
    std::unique_ptr<AuswView> again(fMakeView(ViewKind::Auswertung, &parent));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(s(again->objectName()), "frmAuswertung");
}

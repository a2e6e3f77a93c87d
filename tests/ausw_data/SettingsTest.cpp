// The settings dialog: its load, the folder dialog's rules (inside the data
// folder, through a link, a sibling, the root), its buttons, and the
// settings item of the main window applying the language.
#include "tests/ausw_data/DataTestEnv.h"
#include "tests/ausw_password/PasswordTestEnv.h"

#include "Ausw/shell/frmSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

using namespace ausw_data;

// Each row rewrites the stored LangdatNumber in the settings text and checks which language the
// dialog selects: dword:3 selects index 2 and dword:6 index 5, while dword:9, beyond the six
// entries, and the last row both fall back to index 0.
TEST(Settings, LoadShowsFolderAndLanguage)
{
    struct Row {
        QString stored;
        int index;
    };
    const Row rows[] = {{QStringLiteral("dword:3"), 2}, {QStringLiteral("dword:6"), 5}, {QStringLiteral("dword:9"), 0},
                        {QStringLiteral("\"\""), 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(s(r.stored));
        DataEnv env;
        QFile f(env.settings);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        // QString::replace changes nothing unless the fresh settings text holds exactly
        // "LangdatNumber=dword:1", so every row depends on that starting value.
        text.replace(QStringLiteral("LangdatNumber=dword:1"), QStringLiteral("LangdatNumber=") + r.stored);
        env.writeSettingsText(text);
        frmSettings d;
        // A dialog that was never answered reports 2, the same value the second button returns in
        // ButtonsHandTheChoiceBack.
        EXPECT_EQ(d.iButton, 2);
        EXPECT_EQ(s(d.lblDataPath->text()), s(env.data));
        EXPECT_EQ(s(d.sNewDataPath), s(env.data));
        EXPECT_EQ(d.cmbLang->count(), 6);
        EXPECT_EQ(s(d.cmbLang->itemText(1)), "English");
        EXPECT_EQ(d.cmbLang->currentIndex(), r.index);
        EXPECT_EQ(s(d.windowTitle()), s(fGetText(3300)));
        EXPECT_EQ(s(d.tabE->tabText(1)), s(fGetText(3310)));
        EXPECT_EQ(s(d.cmdSearch->text()), s(fGetText(3303)));
        EXPECT_FALSE(d.cmd[2]->isEnabled());  // no help installed
    }
}

// A pick that resolves to the data folder or anything inside it, including a path through the
// alias link, is refused with one box, and the label keeps the data folder. Any other pick is
// shown with "/Daten" appended, and a cancelled pick changes nothing.
TEST(Settings, BrowseTable)
{
    struct Row {
        const char *what;
        QString picked;    // "@" the data folder, "~" the temporary root
        QString shown;     // "" the data folder stays
        bool refused;
    };
    const Row rows[] = {
        {"the data folder", QStringLiteral("@"), QString(), true},
        {"inside", QStringLiteral("@/Notizen"), QString(), true},
        {"via a link to the data folder", QStringLiteral("~/alias"), QString(), true},
        {"via a link into it", QStringLiteral("~/alias/Notizen"), QString(), true},
        {"a sibling", QStringLiteral("@2"), QStringLiteral("@2/Daten"), false},
        {"the parent", QStringLiteral("~"), QStringLiteral("~/Daten"), false},
        {"the root", QStringLiteral("/"), QStringLiteral("/Daten"), false},
        {"cancelled", QString(), QString(), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        // The symbolic link gives rows three and four a second path to the data folder, so the
        // refusal must follow links rather than compare the text of the path.
        ASSERT_TRUE(QFile::link(env.data, env.root + QStringLiteral("/alias")));
        // The sibling's path begins with the data folder's path as text, yet its row expects
        // acceptance, so a plain prefix test would fail it.
        QDir().mkpath(env.data + QStringLiteral("2"));
        // "@2" expands to the data folder's path plus "2", which is the sibling created just
        // above; "~/alias" expands under the temporary root.
        auto expand = [&](QString p) {
            if (p.startsWith(QLatin1Char('@')))
                p.replace(0, 1, env.data);
            if (p.startsWith(QLatin1Char('~')))
                p.replace(0, 1, env.root);
            return p;
        };
        env.chooser.answers = {expand(r.picked)};
        frmSettings d;
        d.cmdSearch_Click();
        // Each pick asks exactly one folder question, titled with text 3308.
        EXPECT_EQ(env.chooser.asked, QStringList{QStringLiteral("folder|") + fGetText(3308)});
        EXPECT_EQ(s(d.lblDataPath->text()), s(r.shown.isEmpty() ? env.data : expand(r.shown)));
        if (r.refused) {
            ASSERT_EQ(env.presenter.requests.size(), 1u);
            EXPECT_EQ(s(env.presenter.requests[0].text), s(fGetText(50710) + QStringLiteral("\r\n") + fGetText(50711)));
            EXPECT_EQ(s(env.presenter.requests[0].title), s(fGetText(50712)));
            EXPECT_EQ(env.presenter.requests[0].style, 64u);
        } else {
            EXPECT_TRUE(env.presenter.requests.empty());
        }
    }
}

// OK hides the dialog, returns 1 and hands back the picked folder with "/Daten" appended; Cancel
// returns 2.
TEST(Settings, ButtonsHandTheChoiceBack)
{
    DataEnv env;
    {
        frmSettings d;
        d.show();
        env.chooser.answers = {env.root + QStringLiteral("/neu")};
        d.cmdSearch_Click();
        d.cmbLang->setCurrentIndex(3);
        d.cmd[0]->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.iButton, 1);
        EXPECT_EQ(s(d.sNewDataPath), s(env.root + QStringLiteral("/neu/Daten")));
        // The language number is the combo index plus one, so index 3 gives 4. This matches
        // dword:3 selecting index 2 in the load test.
        EXPECT_EQ(d.bNewLanguage, 4);
    }
    {
        frmSettings d;
        d.show();
        d.cmbLang->setCurrentIndex(3);
        d.cmd[1]->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.iButton, 2);
    }
    // Nothing was stored by the dialog itself.
    EXPECT_EQ(s(env.get(kProductKey, QStringLiteral("LangdatNumber"))), "1");
}

// Index 4 stores 5 and shows box 50700. Index 0 equals the stored 1, so nothing is written and no
// box is shown. Cancel stores nothing.
TEST(Settings, MenuItemAppliesTheLanguage)
{
    struct Row {
        const char *what;
        int chosenIndex;
        bool ok;
        QString stored;
        int boxes;
    };
    const Row rows[] = {
        {"another language", 4, true, QStringLiteral("5"), 1},
        {"the same language", 0, true, QStringLiteral("1"), 0},
        {"cancelled", 4, false, QStringLiteral("1"), 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DataEnv env;
        env.openMain();
        // The first lambda acts on the modal dialog that the second lambda opens through the
        // Extras menu item; the result tells whether that dialog appeared.
        const bool shown = ausw_password::withModal<frmSettings>(
            [&](frmSettings &d) {
                d.cmbLang->setCurrentIndex(r.chosenIndex);
                d.cmd[r.ok ? 0 : 1]->click();
            },
            [&] { env.main->mnu_Click(QStringLiteral("mnuExtras"), 1); });
        EXPECT_TRUE(shown);
        EXPECT_EQ(s(env.get(kProductKey, QStringLiteral("LangdatNumber"))), s(r.stored));
        ASSERT_EQ(int(env.presenter.requests.size()), r.boxes);
        if (r.boxes) {
            EXPECT_EQ(s(env.presenter.requests[0].text), s(fGetText(50700)));
            EXPECT_EQ(s(env.presenter.requests[0].title), s(fGetText(50701)));
        }
        // No folder change: nothing moved.
        EXPECT_EQ(s(gDataPath), s(env.data));
        // Because no folder was picked, the data path stays the same and the project database
        // stays open.
        EXPECT_TRUE(gdbProjekte.isOpen());
    }
}

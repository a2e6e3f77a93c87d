// Accelerators (the letter after "&") are unique on each level, in every
// language: the main window's menu bar, each of its menus and submenus and
// the tool bar's context menu, walked as built; and the texts of each form,
// read from the language database (both programs' tables), so that a form
// added later is covered without touching this test. Menu separators carry
// no text. The tree's labels are not cut, and the status bar's date has a
// four-digit year, in every language.
#include "tests/ausw_shell/AuswTestEnv.h"

#include "Ausw/shell/mdiAusw.h"
#include "platform/db/Database.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QAction>
#include <QDate>
#include <QFontMetrics>
#include <QTreeWidgetItemIterator>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

using namespace ausw;

namespace {

// The accelerator of a caption, lower case; a null QChar when it has none.
QChar accelerator(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// "where: 'x' on A | B" for every letter used more than once.
QStringList duplicates(const QString &where, const QStringList &texts)
{
    QMap<QChar, QStringList> by;
    for (const QString &t : texts) {
        const QChar c = accelerator(t);
        if (!c.isNull())
            by[c] << t;
    }
    QStringList out;
    for (auto it = by.cbegin(); it != by.cend(); ++it) {
        if (it.value().size() > 1)
            out << QStringLiteral("%1: '%2' on %3").arg(where, QString(it.key()), it.value().join(QStringLiteral(" | ")));
    }
    return out;
}

void walkMenu(const QString &where, const QList<QAction *> &actions, QStringList &faults)
{
    QStringList texts;
    for (QAction *a : actions) {
        if (a->isSeparator()) {
            if (!a->text().isEmpty())
                faults << where + QStringLiteral(": separator with the text '%1'").arg(a->text());
            continue;
        }
        texts << a->text();
        if (a->menu())
            walkMenu(where + QStringLiteral(" > ") + a->text(), a->menu()->actions(), faults);
    }
    faults << duplicates(where, texts);
}

}  // namespace

TEST(Accelerators, UniqueOnEveryMenuLevelInEveryLanguage)
{
    QStringList faults;
    for (int language = 1; language <= 6; ++language) {
        AuswEnv env(language);
        kape::ui::RecordingMessagePresenter presenter;
        kape::ui::ScopedMessagePresenter scoped(&presenter);
        gProjektID = fReadStartProjekt();
        ASSERT_TRUE(fOpenProjekteDB());
        mdiAusw w;
        w.MDIForm_Load();
        const QString lang = QStringLiteral("language %1").arg(language);
        walkMenu(lang + QStringLiteral(" menu bar"), w.menuBar()->actions(), faults);
        walkMenu(lang + QStringLiteral(" tool bar menu"), w.smnuSymb->actions(), faults);
        // Every tree label fits beside its indentation and image.
        ShellTree *tree = w.treeView();
        tree->uExpandAll();
        const QFontMetrics fm(tree->font());
        const int icon = tree->iconSize().isValid() ? tree->iconSize().width() : 16;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int depth = 1;
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
                ++depth;
            const int need = depth * tree->indentation() + icon + fm.horizontalAdvance((*it)->text(0));
            if (need > tree->viewport()->width())
                faults << lang + QStringLiteral(": tree label '%1' needs %2 of %3 pixels")
                                     .arg((*it)->text(0)).arg(need).arg(tree->viewport()->width());
        }
        const QString year = QString::number(QDate::currentDate().year());
        if (!w.fStatusText(3).contains(year))
            faults << lang + QStringLiteral(": status bar date '%1' lacks the year %2").arg(w.fStatusText(3), year);
        w.hide();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(Accelerators, UniqueInTheTextsOfEachFormInEveryLanguage)
{
    AuswEnv env;
    const QString file = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatFile"));
    kape::db::Database db;
    ASSERT_TRUE(db.open(file)) << file.toStdString();
    QStringList faults;
    int withAccelerator = 0;
    for (const char *table : {kape::lang::kTableAuswertung, kape::lang::kTableProtokollierung}) {
        // A form's texts share its hundred (the form's own number and its
        // controls' numbers); the evaluation program's menus are walked above.
        QMap<int, QList<QStringList>> forms;  // hundred -> rows of six texts
        kape::db::Query q = db.query(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(table));
        while (q.next()) {
            const int id = q.value(0).toInt();
            if (QLatin1String(table) == QLatin1String(kape::lang::kTableAuswertung) && id >= 4000 && id < 4300)
                continue;
            QStringList row;
            for (int c = 1; c <= 6; ++c)
                row << q.value(c).toString();
            forms[id / 100] << row;
        }
        for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
            for (int c = 0; c < 6; ++c) {
                QStringList texts;
                for (const QStringList &row : it.value()) {
                    texts << row[c];
                    withAccelerator += accelerator(row[c]).isNull() ? 0 : 1;
                }
                faults << duplicates(QStringLiteral("%1 %2xx language %3").arg(QLatin1String(table)).arg(it.key()).arg(c + 1),
                                     texts);
            }
        }
    }
    EXPECT_GT(withAccelerator, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

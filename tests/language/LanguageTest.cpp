// Opening the language database, texts by number and form captions.
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "tests/language/LangTestEnv.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

using kape::lang::InitResult;
using kape::testenv::LangTestEnv;

namespace {

// The two program titles. initLangDB chooses the program's table by title, and letter case counts:
// "KAPE_auswertung" is an unknown title.
const QString kEval = QStringLiteral("KAPE_Auswertung");
const QString kLog = QStringLiteral("KAPE_Protokollierung");

// Members are initialised in declaration order. The settings variables are set before anything
// else, and the presenter exists before the scope installs it. TearDown closes the database, so
// every test starts with none open.
class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { kape::lang::closeLangDB(); }
    LangTestEnv env;
    kape::ui::RecordingMessagePresenter box;
    kape::ui::ScopedMessagePresenter scoped{&box};
};

// One start-up scenario: what is stored, which title starts, and the result, message, current
// language and stored number expected afterwards.
struct InitCase {
    const char *name;
    std::optional<QString> langNumber;  // stored LangdatNumber (nullopt: missing)
    QString storedFileName;             // name the database is copied to ("" none)
    QString settingFileName;            // name written to LangdatFile
    QString title;
    InitResult result;
    QString messageTitle;               // "" no message
    QString messageText;
    int langNr;
    QString storedAfter;                // LangdatNumber read back afterwards
};

// Each case starts from an empty folder and writes its own settings. Then the result, any message,
// the current language, the stored number and text availability are checked.
TEST_F(LanguageTest, StartUpEdgeCases)
{
    const QString db = QStringLiteral("KAPE_Lng.mdb");
    // Numbers 0, 7, -1, 300, "abc" and "2.5" reset the language to German and store 1. A missing
    // or empty number starts German and stores nothing. The name test counts characters:
    // "KAPE_Lng.mdb" has 12 and passes, while "KAPE_Lg.mdb" (11) and "KAPE_Lng1.mdb" (13) count as
    // missing even though the files exist. "kape_LNG.MDB" must find "KAPE_Lng.mdb". With the file
    // missing and number 7, the message is German, yet 7 is kept.
    const std::vector<InitCase> cases = {
        {"number missing", std::nullopt, db, db, kEval, InitResult::Ok, "", "", 1, ""},
        {"number empty", QString(), db, db, kEval, InitResult::Ok, "", "", 1, ""},
        {"English", "dword:2", db, db, kEval, InitResult::Ok, "", "", 2, "2"},
        {"Danish", "dword:6", db, db, kLog, InitResult::Ok, "", "", 6, "6"},
        {"number 0", "dword:0", db, db, kEval, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"number 7", "dword:7", db, db, kLog, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"number abc", "abc", db, db, kEval, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"number 300", "dword:300", db, db, kEval, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"number -1", "dword:-1", db, db, kEval, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"number 2.5", "2.5", db, db, kEval, InitResult::LanguageReset, "Achtung!",
         "Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.", 1, "1"},
        {"other letter case", "dword:2", db, "kape_LNG.MDB", kEval, InitResult::Ok, "", "", 2, "2"},
        // The database-missing message names the file looked for (%F) or the
        // settings file (%S) whose LangdatFile is empty, and kape-setup.
        {"name of 11 characters", std::nullopt, "KAPE_Lg.mdb", "KAPE_Lg.mdb", kEval,
         InitResult::DatabaseMissing, "Programmabbruch",
         "Die Sprachdatenbank ist nicht vorhanden oder der Verweis ist ungültig!\r\n\r\n"
         "Gesuchte Datei: %F\r\nDas Programm kape-setup legt die Sprachdatenbank an.", 1, ""},
        {"name of 13 characters, English", "dword:2", "KAPE_Lng1.mdb", "KAPE_Lng1.mdb", kEval,
         InitResult::DatabaseMissing, "Abort program",
         "The language database does not exist or the reference is not valid!\r\n\r\n"
         "File looked for: %F\r\nThe program kape-setup creates the language database.", 2, "2"},
        {"file missing, French", "dword:3", "", db, kLog, InitResult::DatabaseMissing,
         "Interruption du programme",
         "La base de données des langues n'existe pas ou le renvoi n'est pas valide!\r\n\r\n"
         "Fichier recherché : %F\r\nLe programme kape-setup crée la base de données des langues.", 3, "3"},
        {"file missing, Italian", "dword:4", "", db, kLog, InitResult::DatabaseMissing,
         "Interruzione del programma",
         "La banca dati delle lingue non è presente o il riferimento non è valido!\r\n\r\n"
         "File cercato: %F\r\nIl programma kape-setup crea la banca dati delle lingue.", 4, "4"},
        {"file missing, Dutch", "dword:5", "", db, kEval, InitResult::DatabaseMissing,
         "Programma geannuleerd",
         "De taaldatabase is niet beschikbaar of de verwijzing is ongeldig!\r\n\r\n"
         "Gezocht bestand: %F\r\nHet programma kape-setup maakt de taaldatabase aan.", 5, "5"},
        {"file missing, Danish", "dword:6", "", db, kEval, InitResult::DatabaseMissing,
         "Programafbrydelse",
         "Sprogdatabasen findes ikke eller henvisningen er ugyldig!\r\n\r\n"
         "Søgt fil: %F\r\nProgrammet kape-setup opretter sprogdatabasen.", 6, "6"},
        {"file missing, number 7: German", "dword:7", "", db, kLog, InitResult::DatabaseMissing,
         "Programmabbruch", "Die Sprachdatenbank ist nicht vorhanden oder der Verweis ist ungültig!\r\n\r\n"
         "Gesuchte Datei: %F\r\nDas Programm kape-setup legt die Sprachdatenbank an.", 7, "7"},
        {"no setting", std::nullopt, db, "", kEval, InitResult::DatabaseMissing, "Programmabbruch",
         "Die Sprachdatenbank ist nicht vorhanden oder der Verweis ist ungültig!\r\n\r\n"
         "Die Einstellung LangdatFile in %S ist leer.\r\nDas Programm kape-setup legt die Sprachdatenbank an.",
         1, ""},
        {"no setting, Dutch", "dword:5", db, "", kLog, InitResult::DatabaseMissing, "Programma geannuleerd",
         "De taaldatabase is niet beschikbaar of de verwijzing is ongeldig!\r\n\r\n"
         "De instelling LangdatFile in %S is leeg.\r\nHet programma kape-setup maakt de taaldatabase aan.",
         5, "5"},
        {"unknown title, Italian", "dword:4", db, db, QStringLiteral("KAPE_auswertung"), InitResult::UnknownTitle,
         "Interruzione del programma",
         "Errore critico durante l'inizializzazione della banca dati delle lingue.", 4, "4"},
        {"unknown title, Dutch", "dword:5", db, db, QStringLiteral("Other"), InitResult::UnknownTitle,
         "Programma geannuleerd", "Kritische fout bij het initialiseren van de taaldatabase.", 5, "5"},
        {"unknown title, Danish", "dword:6", db, db, QString(), InitResult::UnknownTitle,
         "Programafbrydelse", "Kritisk fejl ved initialisering af sprogdatabasen.", 6, "6"},
    };
    // Each case starts from an empty test folder (never the current folder,
    // which an empty path would name).
    const QString folder = env.path(QString());
    ASSERT_FALSE(folder.isEmpty());
    for (const InitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes everything and recreates the empty folder, so no file from the previous case is
        // left.
        QDir(folder).removeRecursively();
        QDir().mkpath(env.path(QString()));
        // An empty stored name copies no database: these are the file-missing cases.
        if (!c.storedFileName.isEmpty())
            env.copyLangDb(c.storedFileName);
        QMap<QString, QString> values;
        // An empty setting name leaves LangdatFile out of the settings entirely.
        if (!c.settingFileName.isEmpty())
            values[QStringLiteral("LangdatFile")] = env.path(c.settingFileName);
        if (c.langNumber)
            values[QStringLiteral("LangdatNumber")] = *c.langNumber;
        env.writeProductKey(values);
        // Cleared before init, so only this case's message is counted.
        box.requests.clear();

        // Compared as int, so a failure prints the numbers.
        EXPECT_EQ(int(kape::lang::initLangDB(c.title)), int(c.result));
        if (c.messageTitle.isEmpty()) {
            EXPECT_TRUE(box.requests.empty());
        } else {
            ASSERT_EQ(box.requests.size(), 1u);
            EXPECT_EQ(box.requests[0].title, c.messageTitle);
            QString text = c.messageText;
            // %F becomes the full path from the setting, and %S the path of the settings file.
            text.replace(QStringLiteral("%F"), env.path(c.settingFileName));
            text.replace(QStringLiteral("%S"), kape::settings::settingsFile());
            EXPECT_EQ(box.requests[0].text, text);
            // Every message in the table carries style 16, the reset warnings included.
            EXPECT_EQ(box.requests[0].style, 16u);
        }
        EXPECT_EQ(int(kape::lang::currentLanguage()), c.langNr);
        EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatNumber")), c.storedAfter);
        // After Ok or a reset, all six languages and their texts are there. After any failure,
        // nothing is open: count 0 and empty texts.
        if (c.result == InitResult::Ok || c.result == InitResult::LanguageReset) {
            EXPECT_EQ(fGetLangCount(), 6);
            EXPECT_FALSE(fGetText(100).isEmpty());
        } else {
            EXPECT_EQ(fGetLangCount(), 0);
            EXPECT_EQ(fGetText(100), QString());
        }
        kape::lang::closeLangDB();
    }
}

// A file that passes the name test but is no database, or a database
// without the program's table: the database-missing message.
TEST_F(LanguageTest, UnusableFilesCountAsMissing)
{
    // A name of 12 characters passes the name test, but 4096 bytes of 'x' are not a database.
    const QString garbage = env.path(QStringLiteral("KAPE_Lng.mdb"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // No LangdatNumber is stored, so the message comes in German.
    env.writeProductKey({{QStringLiteral("LangdatFile"), garbage}});
    EXPECT_EQ(kape::lang::initLangDB(kEval), InitResult::DatabaseMissing);
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_EQ(box.requests[0].title, QStringLiteral("Programmabbruch"));

    // Only the evaluation program's table.
    QFile::remove(garbage);
    {
        // A named connection keeps this database apart from any default connection. It is removed
        // only after the block ends, when no QSqlDatabase copy still refers to it, which Qt
        // requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
        db.setDatabaseName(garbage);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The file gets only the evaluation program's table, with two text columns.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Dazuduvivu (ID INTEGER PRIMARY KEY, German TEXT, English TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Dazuduvivu VALUES (5, 'fünf', 'five')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mk"));
    box.requests.clear();
    // For the logging program, the same file lacks its table and counts as missing; the message
    // names the file.
    EXPECT_EQ(kape::lang::initLangDB(kLog), InitResult::DatabaseMissing);
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_EQ(box.requests[0].text, QStringLiteral("Die Sprachdatenbank ist nicht vorhanden oder der Verweis ist ungültig!\r\n\r\n"
                                                   "Gesuchte Datei: ") + garbage +
                                        QStringLiteral("\r\nDas Programm kape-setup legt die Sprachdatenbank an."));

    // The same file serves the evaluation program, with its two languages.
    box.requests.clear();
    EXPECT_EQ(kape::lang::initLangDB(kEval), InitResult::Ok);
    // Counts the text columns next to ID: here 2, so column 3 gives an empty text.
    EXPECT_EQ(fGetLangCount(), 2);
    EXPECT_EQ(fGetText(5), QStringLiteral("fünf"));
    EXPECT_EQ(fGetText(5, 2), QStringLiteral("five"));
    EXPECT_EQ(fGetText(5, 3), QString());

    // A folder of twelve characters is no file.
    kape::lang::closeLangDB();
    // "KAPE_Dir.mdb" also has 12 characters, but it is a folder and must count as missing.
    const QString folder = env.path(QStringLiteral("KAPE_Dir.mdb"));
    QDir().mkpath(folder);
    env.writeProductKey({{QStringLiteral("LangdatFile"), folder}});
    box.requests.clear();
    EXPECT_EQ(kape::lang::initLangDB(kEval), InitResult::DatabaseMissing);
    EXPECT_EQ(box.requests.size(), 1u);
}

// French is current (3). Without a column, the current language is used. Columns outside 1 to 6,
// and numbers not in the table, give empty texts.
TEST_F(LanguageTest, TextsByNumberAndColumn)
{
    const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), db}, {QStringLiteral("LangdatNumber"), QStringLiteral("dword:3")}});
    ASSERT_EQ(kape::lang::initLangDB(kEval), InitResult::Ok);
    ASSERT_TRUE(box.requests.empty());

    struct Case { qint32 nr; std::optional<int> column; QString expected; };
    const std::vector<Case> cases = {
        {1002, std::nullopt, QStringLiteral("Évaluation")},       // current language: French
        {1002, 1, QStringLiteral("Auswertung")},
        {1002, 2, QStringLiteral("Evaluation")},
        {1002, 6, QStringLiteral("Evaluering")},
        {1002, 0, QString()},
        {1002, 7, QString()},
        {1002, -1, QString()},
        {99999, std::nullopt, QString()},
        {99999, 2, QString()},
        {-5, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nr);
        // -100 in the trace marks "no column given".
        SCOPED_TRACE(c.column.value_or(-100));
        EXPECT_EQ(c.column ? fGetText(c.nr, *c.column) : fGetText(c.nr), c.expected);
    }

    EXPECT_EQ(fGetLangCount(), 6);
    // Each language under its own name, as the settings dialog lists them.
    const QStringList names = {QStringLiteral("ID"), QStringLiteral("Deutsch"), QStringLiteral("English"),
                               QStringLiteral("Français"), QStringLiteral("Italiano"),
                               QStringLiteral("Nederlands"), QStringLiteral("Dansk")};
    // Index 0 gives the ID column's header. Indexes 1 to 6 give each language's own name.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(fGetLangName(qint16(i)), names[i]);
    // Indexes outside 0 to 6 give empty names.
    EXPECT_EQ(fGetLangName(7), QString());
    EXPECT_EQ(fGetLangName(-1), QString());

    // The same number means another text in the logging program's table.
    kape::lang::closeLangDB();
    // The same settings with the logging title switch to that program's table. Text 1000 differs
    // from the evaluation program's.
    ASSERT_EQ(kape::lang::initLangDB(kLog), InitResult::Ok);
    EXPECT_EQ(fGetText(1000, 1), QStringLiteral("KAPE 417 Zugangsprotokollierung"));
    EXPECT_TRUE(kape::lang::isLoggingProgram());
    EXPECT_EQ(kape::lang::programTitle(), kLog);
}

// With no database open, lookups give empty results and a count of 0.
TEST_F(LanguageTest, NoDatabaseGivesEmptyTexts)
{
    kape::lang::closeLangDB();
    EXPECT_EQ(fGetText(1002), QString());
    EXPECT_EQ(fGetText(1002, 1), QString());
    EXPECT_EQ(fGetLangCount(), 0);
    EXPECT_EQ(fGetLangName(0), QString());
}

// The number must reach the file in its DWORD form, "dword:4", and read back as "4".
TEST_F(LanguageTest, SaveLangdatNumberWritesDword)
{
    env.writeProductKey({{QStringLiteral("LangdatNumber"), QStringLiteral("dword:1")}});
    uSaveLangdatNumber(4);
    EXPECT_EQ(fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatNumber")), QStringLiteral("4"));
    QFile f(env.settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("LangdatNumber=dword:4"));
}

// isNumericText accepts signs, surrounding spaces and a decimal point. toWholeNumber rounds halves
// to the even number: 1002.5 gives 1002, 1003.5 gives 1004, and ".5" gives 0. Inner spaces,
// exponents, "&H" and a second point are not numeric. "9999999999" is numeric, but it does not fit
// in qint32, so toWholeNumber fails.
TEST_F(LanguageTest, NumericTest)
{
    struct Case { const char *text; bool numeric; std::optional<qint32> value; };
    const std::vector<Case> cases = {
        {"1003", true, 1003},   {" 1003 ", true, 1003}, {"1002.4", true, 1002}, {"1002.5", true, 1002},
        {"1003.5", true, 1004}, {"-3", true, -3},       {"+7", true, 7},        {".5", true, 0},
        {"abc", false, {}},     {"", false, {}},        {"  ", false, {}},      {"12 34", false, {}},
        {"1e3", false, {}},     {"&H10", false, {}},    {"1.2.3", false, {}},   {"-", false, {}},
        {"9999999999", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kape::lang::isNumericText(QString::fromUtf8(c.text)), c.numeric);
        qint32 v = 0;
        const bool ok = kape::lang::toWholeNumber(QString::fromUtf8(c.text), &v);
        // A value must come out exactly when the case expects one.
        EXPECT_EQ(ok, c.value.has_value());
        if (c.value && ok) {
            EXPECT_EQ(v, *c.value);
        }
    }
}

// Captions every kind of tagged object from the logging program's table in English. A tag with
// spaces, or with a fraction (2207.4 rounds to 2207), still works. A tag that is not a number, a
// number not in the table, or no tag at all keeps the design text. A line edit keeps its text even
// with a valid tag.
TEST_F(LanguageTest, FormTextsFromTags)
{
    const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), db}, {QStringLiteral("LangdatNumber"), QStringLiteral("dword:2")}});
    ASSERT_EQ(kape::lang::initLangDB(kLog), InitResult::Ok);

    QWidget form;
    form.setObjectName(QStringLiteral("frmProtoKonf"));
    form.setProperty("tag", QStringLiteral("2200"));
    form.setWindowTitle(QStringLiteral("design"));

    struct Item { QWidget *w; QString expected; };
    // A null tag means no "tag" property is set at all.
    auto label = [&](const QString &tag) {
        auto *l = new QLabel(QStringLiteral("design"), &form);
        if (!tag.isNull())
            l->setProperty("tag", tag);
        return l;
    };
    QLabel *spaced = label(QStringLiteral(" 2207 "));
    QLabel *abc = label(QStringLiteral("abc"));
    QLabel *unknown = label(QStringLiteral("99999"));
    QLabel *none = label(QString());
    QLabel *rounded = label(QStringLiteral("2207.4"));
    auto *button = new QPushButton(QStringLiteral("design"), &form);
    // A tag stored as an int works like a string tag.
    button->setProperty("tag", 2208);
    auto *group = new QGroupBox(QStringLiteral("design"), &form);
    group->setProperty("tag", QStringLiteral("2251"));
    auto *edit = new QLineEdit(QStringLiteral("design"), &form);
    edit->setProperty("tag", QStringLiteral("2207"));
    auto *action = new QAction(QStringLiteral("design"), &form);
    action->setProperty("tag", QStringLiteral("2014"));
    auto *menu = new QMenu(QStringLiteral("design"), &form);
    menu->setProperty("tag", QStringLiteral("2000"));
    auto *menuAction = menu->addAction(QStringLiteral("design"));
    menuAction->setProperty("tag", QStringLiteral("2011"));
    auto *tabs = new QTabWidget(&form);
    // The page has no parent until addTab takes it. Its tag sets the tab's text.
    auto *page = new QWidget;
    page->setProperty("tag", QStringLiteral("2206"));
    tabs->addTab(page, QStringLiteral("design"));

    // One call over the form captions the whole tree below it, including the menu's action.
    uSetFormTexts(&form);

    EXPECT_EQ(form.windowTitle(), QStringLiteral("KAPE 417 Access Logging - Configuration"));
    EXPECT_EQ(spaced->text(), QStringLiteral("Close"));
    EXPECT_EQ(abc->text(), QStringLiteral("design"));
    EXPECT_EQ(unknown->text(), QStringLiteral("design"));
    EXPECT_EQ(none->text(), QStringLiteral("design"));
    EXPECT_EQ(rounded->text(), QStringLiteral("Close"));
    EXPECT_EQ(button->text(), QStringLiteral("Help"));
    EXPECT_EQ(group->title(), QStringLiteral("Project Details"));
    EXPECT_EQ(edit->text(), QStringLiteral("design"));
    EXPECT_EQ(action->text(), QStringLiteral("Exit"));
    EXPECT_EQ(menu->title(), QStringLiteral("Menu"));
    EXPECT_EQ(menuAction->text(), QStringLiteral("Configuration..."));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Projects"));
}

// The caption is set only for forms whose name starts with "frm" (case counts) and whose tag is a
// number. Children are captioned in every case.
TEST_F(LanguageTest, FormCaptionOnlyForFrmForms)
{
    const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), db}});
    ASSERT_EQ(kape::lang::initLangDB(kEval), InitResult::Ok);

    struct Case { const char *objectName; const char *tag; QString expectedTitle; };
    const std::vector<Case> cases = {
        {"frmAbout", "1100", QStringLiteral("Info über KAPE 417 Auswertung")},
        {"frmAbout", "", QStringLiteral("design")},        // empty tag: kept
        {"frmAbout", "abc", QStringLiteral("design")},
        {"mdiAusw", "1100", QStringLiteral("design")},     // not a "frm" form
        {"FrmAbout", "1100", QStringLiteral("design")},    // case-sensitive
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objectName);
        SCOPED_TRACE(c.tag);
        QWidget form;
        form.setObjectName(QString::fromLatin1(c.objectName));
        // An empty tag is set as an empty string property.
        form.setProperty("tag", QString::fromLatin1(c.tag));
        form.setWindowTitle(QStringLiteral("design"));
        auto *child = new QLabel(QStringLiteral("design"), &form);
        child->setProperty("tag", QStringLiteral(" 1003 "));
        uSetFormTexts(&form);
        EXPECT_EQ(form.windowTitle(), c.expectedTitle);
        EXPECT_EQ(child->text(), QStringLiteral("Version"));  // controls are captioned anyway
    }
}

// uInitLangDB ends the program after the database-missing message, with a
// non-zero exit status (run in a child process).
TEST(LanguageDeathTest, NameTestFailureEndsProgram)
{
    // Each case runs in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { const char *name; const char *file; };
    // Names of 11 and 13 characters both fail the name test, even though the file exists.
    const std::vector<Case> cases = {{"eleven", "KAPE_Lg.mdb"}, {"thirteen", "KAPE_Lngx.mdb"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LangTestEnv env;
        const QString file = env.copyLangDb(QString::fromLatin1(c.file));
        env.writeProductKey({{QStringLiteral("LangdatFile"), file}});
        // With this variable set, the message is written to stderr as "title: text", which
        // EXPECT_EXIT matches. The child process inherits the variable.
        qputenv("KAPE_HEADLESS", "1");
        EXPECT_EXIT(uInitLangDB(kEval), ::testing::ExitedWithCode(1),
                    "Programmabbruch: Die Sprachdatenbank ist nicht vorhanden");
    }
}

// "KAPE" is not a known title. The stored language is English, so the message is English.
TEST(LanguageDeathTest, UnknownTitleEndsProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LangTestEnv env;
    const QString file = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), file}, {QStringLiteral("LangdatNumber"), QStringLiteral("dword:2")}});
    qputenv("KAPE_HEADLESS", "1");
    EXPECT_EXIT(uInitLangDB(QStringLiteral("KAPE")), ::testing::ExitedWithCode(1),
                "Abort program: Critical error initializing the language database");
}

// A reset language does not end the program: uInitLangDB returns after the "Achtung!" message, and
// texts come in German even though 7 was stored.
TEST(LanguageDeathTest, UnknownLanguageGoesOn)
{
    LangTestEnv env;
    const QString file = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    env.writeProductKey({{QStringLiteral("LangdatFile"), file}, {QStringLiteral("LangdatNumber"), QStringLiteral("dword:7")}});
    kape::ui::RecordingMessagePresenter box;
    kape::ui::ScopedMessagePresenter scoped(&box);
    uInitLangDB(kEval);  // returns: the program goes on in German
    EXPECT_EQ(fGetText(1002), QStringLiteral("Auswertung"));
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_EQ(box.requests[0].title, QStringLiteral("Achtung!"));
    kape::lang::closeLangDB();
}

}  // namespace

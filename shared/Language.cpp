#include "shared/Language.h"

#include "platform/ui/MessagePresenter.h"
#include "shared/Messaging.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QAbstractButton>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTranslator>
#include <QWidget>

#include <QPointer>

#include <cmath>
#include <memory>
#include <vector>

namespace kape::lang {

namespace {

const QString kConnection = QStringLiteral("kape_langdb");
const QString kLangdatFile = QStringLiteral("LangdatFile");
const QString kLangdatNumber = QStringLiteral("LangdatNumber");

// Program-wide state, held from uInitLangDB to the program's end.
struct State {
    QString title;
    QString table;
    quint8 langNr = 1;
    int langCount = 0;
    QStringList fieldNames;
    std::unique_ptr<QSqlQuery> lookup;  // SELECT * FROM <table> WHERE ID = ?
    bool open = false;
};

State &state()
{
    static State s;
    return s;
}

// The row of a text number; false when there is none (or no database).
bool seek(qint32 textNr)
{
    State &s = state();
    if (!s.open || !s.lookup)
        return false;
    s.lookup->bindValue(0, textNr);
    if (!s.lookup->exec())
        return false;
    if (!s.lookup->next()) {
        s.lookup->finish();
        return false;
    }
    return true;
}

// Field `column` of the row found by seek(), as text (NULL gives "").
QString fieldText(int column, bool *isNull = nullptr)
{
    QSqlQuery &q = *state().lookup;
    const QVariant v = q.value(column);
    if (isNull)
        *isNull = v.isNull();
    const QString t = v.isNull() ? QString() : v.toString();
    q.finish();
    return t;
}

void showStartupMessage(StartupMessage which, int langNr, const QString &details = QString())
{
    const BuiltInText m = startupMessage(which, langNr);
    kape::ui::MessageRequest r;
    r.title = m.title;
    r.text = m.text + details;
    r.style = kape::ui::MB_OK | kape::ui::MB_ICONSTOP;
    kape::ui::showMessage(r);
}

// The name test: the path names an existing file (its name matched without
// regard to case) whose name, upper-cased, equals the path's last twelve
// characters upper-cased. Answers the existing file's path, or "".
QString nameTest(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo given(path);
    const QString found = kape::paths::findEntryNoCase(given.path(), given.fileName());
    if (found.isEmpty())
        return {};
    const QFileInfo fi(found);
    if (!fi.isFile())
        return {};
    if (fi.fileName().toUpper() != path.right(12).toUpper())
        return {};
    return found;
}

void closeDatabase()
{
    State &s = state();
    s.lookup.reset();
    s.open = false;
    s.langCount = 0;
    s.fieldNames.clear();
    if (QSqlDatabase::contains(kConnection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    }
}

// Opens the file read-only and prepares the lookup on the table. False when
// the file is not a database or lacks the table (or its ID column).
bool openDatabase(const QString &file, const QString &table)
{
    closeDatabase();
    State &s = state();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // Reading the table's columns is the first access to the file: a
        // file that is not a database fails here.
        const QSqlRecord rec = db.open() ? db.record(table) : QSqlRecord();
        if (rec.count() >= 2 && rec.fieldName(0).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
            QString quoted = table;
            quoted.replace(u'"', QStringLiteral("\"\""));
            auto lookup = std::make_unique<QSqlQuery>(db);
            lookup->setForwardOnly(true);
            if (lookup->prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE ID = ?").arg(quoted))) {
                for (int i = 0; i < rec.count(); ++i)
                    s.fieldNames << rec.fieldName(i);
                s.langCount = rec.count() - 1;
                s.lookup = std::move(lookup);
                ok = true;
            }
        }
    }
    if (!ok) {
        closeDatabase();
        return false;
    }
    s.open = true;
    return true;
}

}  // namespace

BuiltInText startupMessage(StartupMessage which, int langNr)
{
    switch (which) {
    case StartupMessage::DatabaseMissing:
        switch (langNr) {
        case 2: return {QStringLiteral("Abort program"), QStringLiteral("The language database does not exist or the reference is not valid!")};
        case 3: return {QStringLiteral("Interruption du programme"), QStringLiteral("La base de données des langues n'existe pas ou le renvoi n'est pas valide!")};
        case 4: return {QStringLiteral("Interruzione del programma"), QStringLiteral("La banca dati delle lingue non è presente o il riferimento non è valido!")};
        case 5: return {QStringLiteral("Programma geannuleerd"), QStringLiteral("De taaldatabase is niet beschikbaar of de verwijzing is ongeldig!")};
        case 6: return {QStringLiteral("Programafbrydelse"), QStringLiteral("Sprogdatabasen findes ikke eller henvisningen er ugyldig!")};
        default: return {QStringLiteral("Programmabbruch"), QStringLiteral("Die Sprachdatenbank ist nicht vorhanden oder der Verweis ist ungültig!")};
        }
    case StartupMessage::InitFailed:
        switch (langNr) {
        case 2: return {QStringLiteral("Abort program"), QStringLiteral("Critical error initializing the language database.")};
        case 3: return {QStringLiteral("Interruption du programme"), QStringLiteral("Erreur critique à l'initialisation de la base de données des langues.")};
        case 4: return {QStringLiteral("Interruzione del programma"), QStringLiteral("Errore critico durante l'inizializzazione della banca dati delle lingue.")};
        case 5: return {QStringLiteral("Programma geannuleerd"), QStringLiteral("Kritische fout bij het initialiseren van de taaldatabase.")};
        case 6: return {QStringLiteral("Programafbrydelse"), QStringLiteral("Kritisk fejl ved initialisering af sprogdatabasen.")};
        default: return {QStringLiteral("Programmabbruch"), QStringLiteral("Kritischer Fehler beim Initialisieren der Sprachdatenbank.")};
        }
    case StartupMessage::LanguageMissing:
        switch (langNr) {
        case 2: return {QStringLiteral("Warning"), QStringLiteral("The language specified in the registry does not exist. German has been substituted.")};
        case 3: return {QStringLiteral("Attention"), QStringLiteral("La langue indiquée dans le registre n'existe pas. La langue par défaut est l'allemand.")};
        case 4: return {QStringLiteral("Attenzione!"), QStringLiteral("La lingua indicata nel registro di configurazione non è presente. La lingua impostata è il tedesco.")};
        case 5: return {QStringLiteral("Let op!"), QStringLiteral("De in de registry vermelde taal is niet beschikbaar. Als taal wordt Duits ingesteld.")};
        case 6: return {QStringLiteral("Advarsel"), QStringLiteral("Det i registeret anførte sprog findes ikke. Som sprog anvendes tysk.")};
        default: return {QStringLiteral("Achtung!"), QStringLiteral("Die in der Registry angegebene Sprache ist nicht vorhanden. Es wird als Sprache deutsch gesetzt.")};
        }
    }
    return {};
}

QString databaseMissingDetails(int langNr, const QString &langdatFile, const QString &settingsFile)
{
    // File looked for; the setting empty; what creates the database.
    struct Lines {
        const char *lookedFor;
        const char *settingEmpty;
        const char *setup;
    };
    static const Lines kLines[6] = {
        {"Gesuchte Datei: %1", "Die Einstellung LangdatFile in %1 ist leer.",
         "Das Programm kape-setup legt die Sprachdatenbank an."},
        {"File looked for: %1", "The setting LangdatFile in %1 is empty.",
         "The program kape-setup creates the language database."},
        {"Fichier recherché : %1", "Le paramètre LangdatFile dans %1 est vide.",
         "Le programme kape-setup crée la base de données des langues."},
        {"File cercato: %1", "L'impostazione LangdatFile in %1 è vuota.",
         "Il programma kape-setup crea la banca dati delle lingue."},
        {"Gezocht bestand: %1", "De instelling LangdatFile in %1 is leeg.",
         "Het programma kape-setup maakt de taaldatabase aan."},
        {"Søgt fil: %1", "Indstillingen LangdatFile i %1 er tom.",
         "Programmet kape-setup opretter sprogdatabasen."},
    };
    const Lines &l = kLines[(langNr >= 2 && langNr <= 6) ? langNr - 1 : 0];
    const QString crlf = QStringLiteral("\r\n");
    const QString where = langdatFile.isEmpty()
        ? QString::fromUtf8(l.settingEmpty).replace(QLatin1String("%1"), settingsFile)
        : QString::fromUtf8(l.lookedFor).replace(QLatin1String("%1"), langdatFile);
    return crlf + crlf + where + crlf + QString::fromUtf8(l.setup);
}

bool isNumericText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Digits with at most one decimal point and an optional sign; no
    // exponent, no hexadecimal, no blanks inside.
    bool digit = false;
    bool point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128)
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else if ((c == u'+' || c == u'-') && i == 0)
            continue;
        else
            return false;
    }
    return digit;
}

bool toWholeNumber(const QString &text, qint32 *out)
{
    if (!isNumericText(text))
        return false;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    const double r = std::nearbyint(v);  // default rounding: half to even
    if (r < -2147483648.0 || r > 2147483647.0)
        return false;
    *out = static_cast<qint32>(r);
    return true;
}

InitResult initLangDB(const QString &programTitle)
{
    State &s = state();
    closeDatabase();
    s.title = programTitle;
    s.table.clear();

    // 1. The stored language: empty means 1. Anything that is not a whole
    //    number from 0 to 255 counts as a language that does not exist.
    const QString stored = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, kLangdatNumber).trimmed();
    bool valid = true;
    int langNr = 1;
    if (!stored.isEmpty()) {
        bool ok = false;
        const int v = stored.toInt(&ok);
        if (ok && v >= 0 && v <= 255)
            langNr = v;
        else {
            valid = false;
            langNr = 0;
        }
    }
    s.langNr = quint8(langNr);
    // The start-up messages' buttons follow the language they are shown in.
    kape::ui::setMessageBoxLanguage(langNr >= 2 && langNr <= 6 ? langNr : 1);

    // 2./3. The database file and its name test.
    const QString path = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, kLangdatFile);
    const QString file = nameTest(path);
    const QString missingDetails = databaseMissingDetails(langNr, path, kape::settings::settingsFile());
    if (file.isEmpty()) {
        showStartupMessage(StartupMessage::DatabaseMissing, langNr, missingDetails);
        return InitResult::DatabaseMissing;
    }

    // 5. The program's table, by its exact title.
    QString table;
    if (programTitle == kTitleAuswertung)
        table = QLatin1String(kTableAuswertung);
    else if (programTitle == kTitleProtokollierung)
        table = QLatin1String(kTableProtokollierung);
    else {
        showStartupMessage(StartupMessage::InitFailed, langNr);
        return InitResult::UnknownTitle;
    }

    // 4./6. Open it; a file that is not a database, or lacks the table,
    //    counts as a missing database.
    if (!openDatabase(file, table)) {
        showStartupMessage(StartupMessage::DatabaseMissing, langNr, missingDetails);
        return InitResult::DatabaseMissing;
    }
    s.table = table;

    // 7. The language test.
    if (!valid || langNr == 0 || langNr > s.langCount) {
        showStartupMessage(StartupMessage::LanguageMissing, langNr);
        s.langNr = 1;
        uSaveLangdatNumber(1);
        kape::ui::setMessageBoxLanguage(1);
        return InitResult::LanguageReset;
    }
    kape::ui::setMessageBoxLanguage(langNr);
    return InitResult::Ok;
}

void closeLangDB()
{
    closeDatabase();
    state().table.clear();
}

QString programTitle()
{
    return state().title;
}

bool isLoggingProgram()
{
    return state().title == kTitleProtokollierung;
}

quint8 currentLanguage()
{
    return state().langNr;
}

}  // namespace kape::lang

using namespace kape::lang;

void uInitLangDB(const QString &programTitle)
{
    const InitResult r = initLangDB(programTitle);
    if (r == InitResult::DatabaseMissing || r == InitResult::UnknownTitle)
        uEndProgram(1);
}

QString fGetText(qint32 textNr)
{
    if (!seek(textNr))
        return {};
    return fieldText(state().langNr);
}

QString fGetText(qint32 textNr, int column)
{
    State &s = state();
    if (column < 1 || column > s.langCount)
        return {};
    if (!seek(textNr))
        return {};
    return fieldText(column);
}

qint16 fGetLangCount()
{
    return qint16(state().langCount);
}

QString fGetLangName(qint16 fieldIndex)
{
    const QStringList &names = state().fieldNames;
    if (fieldIndex < 0 || fieldIndex >= names.size())
        return {};
    return names.at(fieldIndex);
}

namespace {

// The caption text for a tag, when the tag is a number the table holds.
bool captionFor(const QVariant &tag, QString *caption)
{
    if (!tag.isValid())
        return false;
    qint32 nr = 0;
    if (!toWholeNumber(tag.toString(), &nr))
        return false;
    if (!seek(nr))
        return false;
    bool isNull = false;
    const QString t = fieldText(state().langNr, &isNull);
    if (isNull)
        return false;
    *caption = t;
    return true;
}

void captionWidget(QWidget *w, const QString &text)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *m = qobject_cast<QMenu *>(w))
        m->setTitle(text);
    else if (w->parentWidget() && qobject_cast<QStackedWidget *>(w->parentWidget())
             && qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget())) {
        // A page of a tab widget: its tab caption.
        auto *tabs = static_cast<QTabWidget *>(w->parentWidget()->parentWidget());
        const int index = tabs->indexOf(w);
        if (index >= 0)
            tabs->setTabText(index, text);
    }
    // Anything else has no caption: passed over.
}

}  // namespace

void uSetFormTexts(QWidget *form)
{
    if (!form)
        return;
    // Widgets and actions in creation order.
    const QList<QObject *> all = form->findChildren<QObject *>();
    for (QObject *o : all) {
        QString caption;
        if (auto *a = qobject_cast<QAction *>(o)) {
            // A separator's text ("-") would be drawn beside its line.
            if (!a->isSeparator() && captionFor(a->property("tag"), &caption))
                a->setText(caption);
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            if (captionFor(w->property("tag"), &caption))
                captionWidget(w, caption);
        }
    }
    if (form->objectName().startsWith(QLatin1String("frm"))) {
        QString caption;
        if (captionFor(form->property("tag"), &caption))
            form->setWindowTitle(caption);
    }
}

void uSaveLangdatNumber(quint8 langNr)
{
    fSetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatNumber"), int(langNr));
}

namespace {

// Qt's translations installed by uLoadQtTranslations (owned by the
// application object, so they go with it).
std::vector<QPointer<QTranslator>> &qtTranslators()
{
    static std::vector<QPointer<QTranslator>> installed;
    return installed;
}

} // namespace

bool uLoadQtTranslations()
{
    return uLoadQtTranslations(kape::lang::currentLanguage());
}

bool uLoadQtTranslations(int langNr)
{
    QCoreApplication *app = QCoreApplication::instance();
    for (const QPointer<QTranslator> &t : qtTranslators()) {
        if (t) {
            QCoreApplication::removeTranslator(t);
            delete t.data();
        }
    }
    qtTranslators().clear();
    if (!app || langNr < 1 || langNr > 6)
        return langNr < 1 || langNr > 6;

    // The language numbers' locale names, 1 German to 6 Danish.
    static const char *const kLocales[6] = {"de", "en", "fr", "it", "nl", "da"};
    const QString locale = QLatin1String(kLocales[langNr - 1]);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    // "qt" names Qt's base texts with the modules that go with them; the help
    // viewer's words are a catalogue of their own.
    for (const char *catalogue : {"qt", "qt_help"}) {
        auto *t = new QTranslator(app);
        if (t->load(QLatin1String(catalogue) + u'_' + locale, folder)) {
            QCoreApplication::installTranslator(t);
            qtTranslators().emplace_back(t);
        } else {
            delete t;
            all = false;
        }
    }
    // English is the language Qt's texts are written in.
    return all || langNr == 2;
}

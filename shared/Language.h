// Texts of both programs from the language database.
//
// Every text a program shows lives in the language database (KAPE_Lng.mdb,
// named by the setting LangdatFile) under a text number, once per language.
// uInitLangDB opens it at start-up and picks the program's table by the
// program's title ("KAPE_Auswertung" -> "Dazuduvivu", "KAPE_Protokollierung"
// -> "Vazarurerererod"); fGetText looks texts up by number in the current
// language; uSetFormTexts captions a form's widgets and actions from the
// numbers in their "tag" property.
//
// Language numbers: 1 German (default and fallback), 2 English, 3 French,
// 4 Italian, 5 Dutch, 6 Danish -- the column fGetText reads.
//
// Adding texts: put the number and its six texts into lang/<table>.tsv; when
// the code computes the number (50020 + i), list it in lang/used-ids.txt so
// the coverage test checks it too (see that file).
#pragma once

#include <QString>

class QWidget;

// Opens the language database and the program's table and sets the current
// language. The first step of each program's start-up, given the program's
// own title. On failure shows its built-in message (in the stored language)
// and ends the program (uEndProgram).
void uInitLangDB(const QString &programTitle);

// The text with that number in the current language; with a column, in that
// language column (1 to fGetLangCount()). Every failure (no database, no such
// number, a column out of range) gives "".
QString fGetText(qint32 textNr);
QString fGetText(qint32 textNr, int column);

// Number of language columns of the program's table (0 without a database).
qint16 fGetLangCount();
// Name of column `fieldIndex` of the table (0 is "ID", 1 to fGetLangCount()
// the languages' display names); "" out of range.
QString fGetLangName(qint16 fieldIndex);

// Captions the form's widgets and actions from their numeric "tag" dynamic
// property (a number with blanks around it or a decimal point counts; it is
// rounded to a whole number). A number the table lacks, or a tag that is not a
// number, leaves the caption unchanged; widgets without a caption are passed
// over. The form itself is captioned (its window title) only when its
// objectName begins with "frm" and its own tag is a number.
void uSetFormTexts(QWidget *form);

// Stores the language number as the DWORD LangdatNumber; it takes effect at
// the next start.
void uSaveLangdatNumber(quint8 langNr);

// Qt's own texts -- standard buttons, file and print dialogs, the help
// viewer's words -- in the current language: installs Qt's translations
// (qt_<lang>.qm and qt_help_<lang>.qm from Qt's translations folder) in the
// application, replacing those installed before. Each program calls it once
// at start-up, right after uInitLangDB. With a number, in that language;
// a number outside 1 to 6 removes them (Qt's English texts). Answers false
// when Qt's translations of the language are not installed; Qt's English
// texts show then.
bool uLoadQtTranslations();
bool uLoadQtTranslations(int langNr);

namespace kape::lang {

inline constexpr const char *kTableAuswertung = "Dazuduvivu";
inline constexpr const char *kTableProtokollierung = "Vazarurerererod";

enum class InitResult {
    Ok,               // opened, the stored language exists
    LanguageReset,    // opened; the stored language did not exist: German, stored as 1
    DatabaseMissing,  // name test failed, not a database, or no table for the program
    UnknownTitle      // the title names neither program
};

// uInitLangDB without the program end: shows the same messages and answers
// what happened. On DatabaseMissing and UnknownTitle no database stays open.
InitResult initLangDB(const QString &programTitle);

// Closes the language database (tests; the programs keep it open).
void closeLangDB();

// The title given to uInitLangDB ("" before); decides the program's table and
// the program-specific behaviour of the shared services.
QString programTitle();
bool isLoggingProgram();
// The current language number (gLangNr).
quint8 currentLanguage();

// Built-in start-up messages (the only texts not in the database).
enum class StartupMessage { DatabaseMissing, InitFailed, LanguageMissing };
struct BuiltInText {
    QString title;
    QString text;
};
// 2 English, 3 French, 4 Italian, 5 Dutch, 6 Danish, any other value German.
BuiltInText startupMessage(StartupMessage which, int langNr);
// What the database-missing message adds behind its text, in the same
// language: the file looked for (LangdatFile; when that is empty, that the
// setting is empty in the settings file) and that kape-setup creates the
// language database. Starts with an empty line.
QString databaseMissingDetails(int langNr, const QString &langdatFile, const QString &settingsFile);

// The numeric test used for tags and message lists: blanks around, a sign
// and a decimal point allowed.
bool isNumericText(const QString &text);
// The numeric text as a 32-bit whole number, rounded half to even; false when
// it is not numeric or out of range.
bool toWholeNumber(const QString &text, qint32 *out);

}  // namespace kape::lang

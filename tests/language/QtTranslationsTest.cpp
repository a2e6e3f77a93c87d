// Qt's own texts (standard buttons, file dialogs) follow the language of the
// language database once the program has loaded Qt's translations.
#include "shared/Language.h"
#include "tests/language/LangTestEnv.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using kape::testenv::LangTestEnv;

namespace {

QString plain(QString text)
{
    return text.remove(u'&');
}

// The captions of a box's standard buttons as the user reads them.
QStringList standardButtonTexts()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return {plain(box.button(QMessageBox::Yes)->text()), plain(box.button(QMessageBox::No)->text()),
            plain(box.button(QMessageBox::Cancel)->text())};
}

class QtTranslationsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        uLoadQtTranslations(0);
        kape::lang::closeLangDB();
    }
    LangTestEnv env;
};

// The language stored in the settings decides: 2 English, 1 German.
TEST_F(QtTranslationsTest, MessageBoxButtonsFollowTheStoredLanguage)
{
    const QString db = env.copyLangDb(QStringLiteral("KAPE_Lng.mdb"));
    struct Case {
        const char *stored;
        QStringList buttons;
    };
    const std::vector<Case> cases = {
        {"dword:2", {"Yes", "No", "Cancel"}},
        {"dword:1", {"Ja", "Nein", "Abbrechen"}},
        {"dword:2", {"Yes", "No", "Cancel"}},  // and back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        env.writeProductKey({{QStringLiteral("LangdatFile"), db}, {QStringLiteral("LangdatNumber"), QString::fromLatin1(c.stored)}});
        ASSERT_EQ(kape::lang::initLangDB(QStringLiteral("KAPE_Protokollierung")), kape::lang::InitResult::Ok);
        EXPECT_TRUE(uLoadQtTranslations());
        EXPECT_EQ(standardButtonTexts(), c.buttons);
        kape::lang::closeLangDB();
    }
}

// Every language of the database has Qt's translations: its buttons and the
// file dialog's words.
TEST_F(QtTranslationsTest, EveryLanguageTable)
{
    struct Case {
        int langNr;
        QStringList buttons;
        const char *fileName;  // the file dialog's label of the name field
    };
    const std::vector<Case> cases = {
        {1, {"Ja", "Nein", "Abbrechen"}, "Dateiname:"},
        {2, {"Yes", "No", "Cancel"}, "File name:"},
        {3, {"Oui", "Non", "Annuler"}, "Nom de fichier :"},
        {4, {"Sì", "No", "Annulla"}, "Nome del file:"},
        {5, {"Ja", "Nee", "Annuleren"}, "Bestandsnaam:"},
        {6, {"Ja", "Nej", "Annuller"}, "Filnavn:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.langNr);
        EXPECT_TRUE(uLoadQtTranslations(c.langNr));
        EXPECT_EQ(standardButtonTexts(), c.buttons);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(plain(label->text()).toStdString(), std::string(c.fileName));
    }
    // Outside 1 to 6: Qt's own English texts.
    EXPECT_TRUE(uLoadQtTranslations(0));
    EXPECT_EQ(standardButtonTexts(), (QStringList{"Yes", "No", "Cancel"}));
}

}  // namespace

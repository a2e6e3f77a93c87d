/*
 * Builds and runs a modal two-tab settings dialog. One tab shows the data folder with a browse
 * button, the other a language list, and a row below holds three buttons used as OK, Cancel and
 * Help. The constructor builds the widgets and then calls Form_Load, which fills in the texts, the
 * current data folder and the stored language number. Browsing only changes the shown folder
 * label. cmd_Click copies the label and the list choice into the public fields sNewDataPath and
 * bNewLanguage, sets iButton and hides the dialog, so the caller reads those fields once the
 * dialog is gone.
 */
#include "Ausw/shell/frmSettings.h"

#include "Ausw/shell/AuswShell.h"
#include "Ausw/shell/DataFolderMove.h"
#include "Ausw/shell/FileChooser.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int kHelpTopic = 41;
}

frmSettings::frmSettings(QWidget *mainWindow, HTMLHelp *help)
    : QDialog(mainWindow), m_mainWindow(mainWindow), m_help(help)
{
    setObjectName(QStringLiteral("frmSettings"));
    // The same topic number is used by the Help button, so F1 and Help open one page.
    uSetHelpContextID(this, kHelpTopic);  // the F1 key
    setProperty("tag", 3300);
    setModal(true);

    tabE = new QTabWidget(this);
    tabE->setObjectName(QStringLiteral("tabE"));
    auto *page0 = new QWidget(tabE);
    auto *page1 = new QWidget(tabE);
    tabE->addTab(page0, QString());
    tabE->addTab(page1, QString());
    const int tags[4] = {3302, 3304, 3311, 3312};
    for (int i = 0; i < 4; ++i) {
        // The first two labels go on the folder tab and the last two on the language tab, matching
        // the layouts built below.
        lbl[i] = new QLabel(i < 2 ? page0 : page1);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
        lbl[i]->setProperty("tag", tags[i]);
        lbl[i]->setWordWrap(true);
    }
    lblDataPath = new QLabel(page0);
    lblDataPath->setObjectName(QStringLiteral("lblDataPath"));
    lblDataPath->setFrameShape(QFrame::Panel);
    lblDataPath->setFrameShadow(QFrame::Sunken);
    lblDataPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmdSearch = new QPushButton(page0);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setProperty("tag", 3303);
    // Without auto-default, a focused Search button does not take Enter, so Enter reaches the
    // default button cmd[0].
    cmdSearch->setAutoDefault(false);
    connect(cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
    cmbLang = new QComboBox(page1);
    cmbLang->setObjectName(QStringLiteral("cmbLang"));

    auto *v0 = new QVBoxLayout(page0);
    v0->addWidget(lbl[0]);
    auto *row = new QHBoxLayout;
    row->addWidget(lblDataPath, 1);
    row->addWidget(cmdSearch);
    v0->addLayout(row);
    v0->addWidget(lbl[1]);
    v0->addStretch(1);
    auto *v1 = new QVBoxLayout(page1);
    v1->addWidget(lbl[2]);
    v1->addWidget(cmbLang);
    v1->addWidget(lbl[3]);
    v1->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setProperty("tag", 3305 + i);
        cmd[i]->setAutoDefault(false);
        // i is captured by value, so each button passes its own index (0, 1, 2) to cmd_Click.
        connect(cmd[i], &QPushButton::clicked, this, [this, i] { cmd_Click(i); });
        buttons->addWidget(cmd[i]);
    }
    cmd[0]->setDefault(true);
    auto *top = new QVBoxLayout(this);
    top->addWidget(tabE, 1);
    top->addLayout(buttons);
    resize(460, 260);

    // Runs last because it writes texts into widgets and controls that must already exist.
    Form_Load();
}

frmSettings::~frmSettings()
{
}

void frmSettings::Form_Load()
{
    // 1.
    uSetFormTexts(this);
    tabE->setTabText(0, fGetText(3301));
    tabE->setTabText(1, fGetText(3310));
    uCenterForm(this, m_mainWindow);
    // 2.
    iButton = 2;
    lblDataPath->setText(gDataPath);
    // Until OK is pressed, the result still names the current folder.
    sNewDataPath = gDataPath;
    // 3.
    for (qint16 n = 1; n <= fGetLangCount(); ++n)
        cmbLang->addItem(fGetLangName(n));
    // 4.
    qint32 stored = 1;
    const QString text = fGetRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("LangdatNumber"));
    // Falls back to 1 when the value is blank, not a whole number, or outside 1..255, the range a
    // quint8 holds. For example "0" and "300" both become 1.
    if (text.trimmed().isEmpty() || !kape::lang::toWholeNumber(text, &stored) || stored < 1 || stored > 255)
        stored = 1;
    bNewLanguage = quint8(stored);
    // A stored number larger than the list falls back to the first entry. With two languages, 2
    // selects index 1 and 3 selects index 0.
    cmbLang->setCurrentIndex(cmbLang->count() >= bNewLanguage ? bNewLanguage - 1 : 0);
    // 5.
    if (!fHelpAvailable())
        cmd[2]->setEnabled(false);
}

void frmSettings::cmdSearch_Click()
{
    const QString picked = fBrowseForFolder(fGetText(3308));
    // An empty result means the folder dialog was cancelled, and the shown folder stays.
    if (picked.isEmpty())
        return;
    // A folder equal to or inside the current data folder is refused, and the label keeps its
    // value.
    if (fIsSameOrInside(picked, gDataPath)) {
        fMsgBox(QStringLiteral("50710, 50711"), vbInformation, QStringLiteral("50712"));
        return;
    }
    // Only the label changes here; the choice takes effect only if OK copies it.
    lblDataPath->setText(fDataFolderFor(picked));
}

void frmSettings::cmd_Click(int index)
{
    switch (index) {
    case 0:
        // The label is read back, so a folder browsed to and then cancelled is dropped with the
        // dialog.
        sNewDataPath = lblDataPath->text();
        // Combo indices count from 0 and language numbers from 1, so index 0 becomes language 1.
        bNewLanguage = quint8(cmbLang->currentIndex() + 1);
        iButton = 1;
        // hide() rather than accept(); the outcome travels in iButton, not in the dialog's result
        // code.
        hide();
        break;
    case 1:
        iButton = 2;
        hide();
        break;
    case 2: {
        // Without a help object from the main window, the overload without one is used.
        if (m_help)
            uShowHelpTopic(*m_help, kHelpTopic);
        else
            uShowHelpTopic(kHelpTopic);
        break;
    }
    default:
        break;
    }
}

/*
 * Edits the logging program's settings in one window with six tabs. Four tabs hold one interface
 * each (its serial port, its project and its logging state), one tab starts and stops logging, and
 * one tab edits the projects database. The projects come from one record set, m_rs. The grid model
 * and the seven edit fields both show its current record, and every move of that record first
 * writes back what the fields still hold. Each interface's settings live in aProtoInterface and
 * are saved after every change, and starting, stopping and tray updates go through
 * configDialogHost(). Every handler opens a HandlerScope and returns at once when m_closed is set.
 * This lets the dialog be closed from inside a message box of a running handler; the dialog is
 * then deleted only when the last handler returns.
 */
#include "logger/frmProtoKonf.h"

#include "logger/ConfigDialogHost.h"
#include "logger/ProjectAdmin.h"
#include "logger/ProjectDatabases.h"
#include "logger/RecordGrid.h"
#include "logger/frmSelectProj.h"
#include "logger/modProto.h"
#include "platform/db/RecordSetModel.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

using kape::db::RecordSet;
using namespace kape::konf;

// The database column names of the seven project fields, in the order shared by m_txtDef, m_txtPB,
// kDefNames, kPBNames and kGridCaptions; index 5 is the contact person shown under the project on
// the start and stop page.
const std::array<QString, frmProtoKonf::kFields> frmProtoKonf::kFieldNames = {
    QStringLiteral("ProjektNr"),       QStringLiteral("ProjektName"), QStringLiteral("Straße"),
    QStringLiteral("PLZ"),             QStringLiteral("Ort"),         QStringLiteral("Ansprechpartner"),
    QStringLiteral("Telefon"),
};

namespace {

// Object names of the project page's edit fields, one per entry of kFieldNames.
const char *const kDefNames[frmProtoKonf::kFields] = {"txtDefPNr",  "txtDefPName", "txtDefPStraße", "txtDefPPlz",
                                                      "txtDefPOrt", "txtDefPAnsp", "txtDefPTele"};
// Object names of the read-only project boxes of each interface page; the interface number 0 to 3
// is appended to each.
const char *const kPBNames[frmProtoKonf::kFields] = {"txtPBNr",  "txtPBName", "txtPBStraße", "txtPBPlz",
                                                     "txtPBOrt", "txtPBAnsp", "txtPBTele"};
// Grid column captions of the project page.
constexpr int kGridCaptions[frmProtoKonf::kFields] = {2244, 2245, 2246, 2247, 2248, 2249, 2250};
// Column width of the project grid in twips, turned into pixels through kTwipsPerPixel when the
// grid is set up.
constexpr int kGridWidthTwips = 3000;

// Interface i of the dialog (0 to 3) is the entry i + 1 of aProtoInterface, so every page index
// must be shifted by one when reaching the settings.
tProtoInterface &iface(int i)
{
    return aProtoInterface[std::size_t(i + 1)];
}

// The pictures of the status list by position: 1 logging, 2 stopped,
// 3 automatic start on, 4 off, 6 and 8 the same of an interface that is not
// ready.
QPixmap statusPicture(int pos)
{
    // A 20 by 20 picture on a transparent background; a position that no case handles returns it
    // empty.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (pos) {
    case 1:  // running: green disc with a play mark
        p.setBrush(QColor(0x2e, 0xa0, 0x43));
        p.setPen(QColor(0x1b, 0x6a, 0x2a));
        p.drawEllipse(1, 1, 18, 18);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(8, 5), QPoint(15, 10), QPoint(8, 15)}));
        break;
    case 2:  // stopped: red disc with a square
    case 6:  // not ready: grey disc
        p.setBrush(pos == 2 ? QColor(0xc6, 0x28, 0x28) : QColor(0xb0, 0xb0, 0xb0));
        p.setPen(pos == 2 ? QColor(0x8e, 0x1b, 0x1b) : QColor(0x90, 0x90, 0x90));
        p.drawEllipse(1, 1, 18, 18);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawRect(6, 6, 8, 8);
        break;
    case 3:  // automatic start on
    case 4:  // off
    case 8:  // not ready
    {
        const QColor fill = pos == 3 ? QColor(0x1e, 0x6f, 0xd9) : pos == 4 ? QColor(0x70, 0x70, 0x70) : QColor(0xc8, 0xc8, 0xc8);
        p.setBrush(fill);
        p.setPen(fill.darker(130));
        p.drawRoundedRect(1, 1, 18, 18, 4, 4);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    default:
        break;
    }
    return pm;
}

// A toolbar's buttons take no focus of their own; these do, so that Tab
// reaches them and the space bar presses them.
// A toolbar's button draws no focus frame of its own; one that takes the
// focus gets the style's focus frame painted over it, so the keyboard user
// sees where the space bar acts.
class FocusFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // m_painting keeps the filter from painting the frame again while the button's own paint
        // handling runs.
        if (event->type() != QEvent::Paint || m_painting)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->hasFocus())
            return false;
        // The button paints itself first, the frame goes on top.
        m_painting = true;
        // The cast reaches the public QObject::event, which dispatches virtually to the button's
        // own paint code; QWidget::event itself is protected.
        static_cast<QObject *>(w)->event(event);
        m_painting = false;
        QPainter p(w);
        QStyleOptionFocusRect o;
        o.initFrom(w);
        o.state |= QStyle::State_KeyboardFocusChange;
        o.rect = w->rect().adjusted(2, 2, -2, -2);
        o.backgroundColor = w->palette().color(QPalette::Button);
        w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, w);
        // True ends the paint event here, so the button does not paint a second time over the
        // frame.
        return true;
    }

private:
    bool m_painting = false;
};

// Gives the toolbar button of one action an object name, tab focus and a FocusFrame filter; the
// filter is a child of the button and is deleted with it. Actions without a button widget are left
// as they are.
void makeReachable(QToolBar *bar, QAction *action, const QString &name)
{
    if (QWidget *w = bar->widgetForAction(action)) {
        w->setObjectName(name);
        w->setFocusPolicy(Qt::TabFocus);
        w->installEventFilter(new FocusFrame(w));
    }
}

// The value written for one edit field. For example, text "x" stores "x"; empty text over a stored
// "" stays ""; empty text over a stored "abc" or over NULL stores a null string.
QVariant editValue(const QString &text, const QVariant &stored)
{
    if (!text.isEmpty())
        return text;
    // An emptied field keeps an empty text that was stored; otherwise it
    // holds no value, as a cleared bound field does.
    if (!stored.isNull() && stored.toString().isEmpty())
        return QStringLiteral("");
    // A null QVariant of string type, so the record receives NULL in a text column.
    return QVariant(QMetaType::fromType<QString>());
}

}  // namespace

// Builds the six tabs and the two buttons, then loads in a fixed order. Texts are set before the
// position is worked out, because the position needs the laid-out size. The grid is set up before
// the database is opened and again after it. The port lists are filled before the interface tabs
// select their ports.
frmProtoKonf::frmProtoKonf(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmProtoKonf"));
    setProperty("tag", 2200);
    // Deleted after closing, but never under a handler still running (a
    // message box of a handler lets the program end the dialog meanwhile).

    m_tabP = new QTabWidget(this);
    m_tabP->setObjectName(QStringLiteral("tabP"));
    for (int i = 0; i < 4; ++i)
        buildInterfacePage(i);
    m_tabP->addTab(buildStartStopPage(), QString());
    m_tabP->addTab(buildProjectPage(), QString());

    // The text tags of the Close button (cmd0) and the Help button (cmd1).
    static const int cmdTags[2] = {2207, 2208};
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int k = 0; k < 2; ++k) {
        m_cmd[k] = new QPushButton(this);
        m_cmd[k]->setObjectName(QStringLiteral("cmd%1").arg(k));
        m_cmd[k]->setProperty("tag", cmdTags[k]);
        m_cmd[k]->setMinimumWidth(100);
        buttons->addWidget(m_cmd[k]);
        connect(m_cmd[k], &QPushButton::clicked, this, [this, k] { cmd_Click(k); });
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabP, 1);
    layout->addLayout(buttons);
    resize(QSize(760, 560).expandedTo(sizeHint()));

    // F1 opens the help topic of the current page (m_helpContext, set in tabP_Click), and only
    // when help is available.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [this] {
        if (configDialogHost().helpAvailable())
            configDialogHost().showHelpTopic(m_helpContext);
    });

    // --- loading, in order ---------------------------------------------------
    uTakeTrayIcon();
    // No new project is pending when the dialog opens.
    m_bNew = false;
    m_tabP->setCurrentIndex(0);
    m_prevPage = 0;
    uSetTexts();
    uLoadProtoKonfPos();
    uInitProjGrid();
    // The dialog cannot work without the projects database: after the message the program is
    // ended, and uEndProgram does not come back.
    if (!fOpenProjDB()) {
        fMsgBox(QStringLiteral("50110, 50111"), vbCritical + vbMsgBoxSetForeground, QStringLiteral("50112"));
        uEndProgram(1);
    }
    uFillComboCom();
    for (int i = 0; i < 4; ++i)
        uInitInterfaceTab(i);
    // Connected only after loading, so the first setCurrentIndex(0) runs no page change handling.
    // QTabWidget reports only the new page, so m_prevPage supplies the page that was left.
    connect(m_tabP, &QTabWidget::currentChanged, this, [this](int page) {
        const int previous = m_prevPage;
        m_prevPage = page;
        tabP_Click(previous);
    });

    // The opening page depends on three facts: an empty project table, no serial port found, and
    // whether any interface has a project. The later setCurrentIndex already runs tabP_Click with
    // page 0 as the page left.
    const bool empty = m_rs.recordCount() == 0;
    bool anyProject = false;
    for (int i = 0; i < 4; ++i)
        anyProject = anyProject || iface(i).lProjektID != 0;
    const OpeningPage opening = fChooseOpeningPage(empty, bNoComFound, anyProject);
    m_tabP->setCurrentIndex(opening.page);
    if (opening.emptyProjects)
        uSetEmptyState();
    if (!opening.messageList.isEmpty())
        fMsgBox(opening.messageList, vbInformation, opening.messageTitle);
    // Without help the Help button (cmd1) is disabled; F1 checks the same condition itself.
    if (!configDialogHost().helpAvailable())
        m_cmd[1]->setEnabled(false);
    // From here on a close may delete the dialog itself (see closeEvent).
    m_loading = false;
}

frmProtoKonf::~frmProtoKonf() = default;

// --------------------------------------------------------------------------------------------
// Building the pages
// --------------------------------------------------------------------------------------------

void frmProtoKonf::buildInterfacePage(int i)
{
    // Grid layout of an interface page: row 0 holds the port list, row 1 the project buttons, row
    // 2 the no-project note, rows 3 to 8 the six project labels with their boxes, and row 9 the
    // state group. The empty row 10 takes the stretch.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageInterface%1").arg(i + 1));
    auto *grid = new QGridLayout(page);

    auto makeLabel = [page](const QString &name, int tag) {
        auto *l = new QLabel(page);
        l->setObjectName(name);
        if (tag)
            l->setProperty("tag", tag);
        return l;
    };

    grid->addWidget(makeLabel(QStringLiteral("lblAktCom"), 2209), 0, 0);
    m_cmbCom[i] = new QComboBox(page);
    m_cmbCom[i]->setObjectName(QStringLiteral("cmbCom%1").arg(i));
    m_cmbCom[i]->setMinimumWidth(160);
    // Index -1 arises when uFillComboCom empties the list; only a real entry runs the change
    // handling.
    connect(m_cmbCom[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
        if (index >= 0)
            cmbCom_Click(i);
    });
    grid->addWidget(m_cmbCom[i], 0, 1, 1, 2, Qt::AlignLeft);

    grid->addWidget(makeLabel(QStringLiteral("lblP"), 2210), 1, 0);
    m_cmdP[i] = new QPushButton(page);
    m_cmdP[i]->setObjectName(QStringLiteral("cmdP%1").arg(i));
    m_cmdP[i]->setProperty("tag", 2218);
    m_cmdNoP[i] = new QPushButton(page);
    m_cmdNoP[i]->setObjectName(QStringLiteral("cmdNoP%1").arg(i));
    m_cmdNoP[i]->setProperty("tag", 2219);
    connect(m_cmdP[i], &QPushButton::clicked, this, [this, i] { cmdP_Click(i); });
    connect(m_cmdNoP[i], &QPushButton::clicked, this, [this, i] { cmdNoP_Click(i); });
    auto *pButtons = new QHBoxLayout;
    pButtons->addWidget(m_cmdP[i]);
    pButtons->addWidget(m_cmdNoP[i]);
    pButtons->addStretch(1);
    grid->addLayout(pButtons, 1, 1, 1, 2);

    m_lblNoP[i] = makeLabel(QStringLiteral("lblNoP%1").arg(i), 2211);
    m_lblNoP[i]->hide();
    QFont italic = m_lblNoP[i]->font();
    italic.setItalic(true);
    m_lblNoP[i]->setFont(italic);
    grid->addWidget(m_lblNoP[i], 2, 1, 1, 2);

    static const int labelTags[6] = {2212, 2213, 2214, 2215, 2216, 2217};
    static const char *const labelNames[6] = {"lblPBNr", "lblPBName", "lblPBStr", "lblPBPlzOrt", "lblPBAnsp", "lblPBTele"};
    // Seven boxes, one per kFields entry; the six labels below place them, so box 3 (postcode) and
    // box 4 (town) share the row of label 3.
    for (int k = 0; k < 7; ++k) {
        m_txtPB[i][k] = new QLineEdit(page);
        m_txtPB[i][k]->setObjectName(QStringLiteral("%1%2").arg(QString::fromUtf8(kPBNames[k])).arg(i));
        m_txtPB[i][k]->setReadOnly(true);
        // Tab passes over the display boxes; a click into one hands the
        // focus to the tab strip (eventFilter).
        m_txtPB[i][k]->setFocusPolicy(Qt::ClickFocus);
        m_txtPB[i][k]->installEventFilter(this);
    }
    int row = 3;
    for (int k = 0; k < 6; ++k) {
        m_projLabels[i][k] = makeLabel(QString::fromUtf8(labelNames[k]), labelTags[k]);
        grid->addWidget(m_projLabels[i][k], row, 0);
        if (k < 3) {
            grid->addWidget(m_txtPB[i][k], row, 1, 1, 2);
        } else if (k == 3) {
            auto *plzOrt = new QHBoxLayout;
            m_txtPB[i][3]->setMaximumWidth(90);
            plzOrt->addWidget(m_txtPB[i][3]);
            plzOrt->addWidget(m_txtPB[i][4], 1);
            grid->addLayout(plzOrt, row, 1, 1, 2);
        } else {
            // Labels 4 and 5 belong to boxes 5 and 6, because the postcode and town row took two
            // boxes.
            grid->addWidget(m_txtPB[i][k + 1], row, 1, 1, 2);
        }
        ++row;
    }

    // The state group holds three rows: the heading, the logging status (picture and text), and
    // the start option (picture and text).
    auto *state = new QGroupBox(page);
    state->setObjectName(QStringLiteral("fraState%1").arg(i));
    auto *sg = new QGridLayout(state);
    m_lblPBProtokol[i] = makeLabel(QStringLiteral("lblPBProtokol%1").arg(i), 2220);
    QFont bold = m_lblPBProtokol[i]->font();
    bold.setBold(true);
    m_lblPBProtokol[i]->setFont(bold);
    sg->addWidget(m_lblPBProtokol[i], 0, 0, 1, 3);
    m_lblPBStatus[i] = makeLabel(QStringLiteral("lblPBStatus%1").arg(i), 2221);
    m_imgStStart[i] = makeLabel(QStringLiteral("imgStStart%1").arg(i), 0);
    m_lblPStatuswert[i] = makeLabel(QStringLiteral("lblPStatuswert%1").arg(i), 0);
    sg->addWidget(m_lblPBStatus[i], 1, 0);
    sg->addWidget(m_imgStStart[i], 1, 1);
    sg->addWidget(m_lblPStatuswert[i], 1, 2);
    m_lblPBStartoption[i] = makeLabel(QStringLiteral("lblPBStartoption%1").arg(i), 2224);
    m_imgStAuto[i] = makeLabel(QStringLiteral("imgStAuto%1").arg(i), 0);
    m_lblPAutoStart[i] = makeLabel(QStringLiteral("lblPAutoStart%1").arg(i), 0);
    sg->addWidget(m_lblPBStartoption[i], 2, 0);
    sg->addWidget(m_imgStAuto[i], 2, 1);
    sg->addWidget(m_lblPAutoStart[i], 2, 2);
    sg->setColumnStretch(2, 1);
    grid->addWidget(state, row, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row + 1, 1);

    m_tabP->addTab(page, QString());
}

QWidget *frmProtoKonf::buildStartStopPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageStartStop"));
    auto *grid = new QGridLayout(page);
    static const int headings[3] = {2228, 2229, 2230};
    for (int c = 0; c < 3; ++c) {
        auto *h = new QLabel(page);
        h->setObjectName(QStringLiteral("lblStartStop%1").arg(c));
        h->setProperty("tag", headings[c]);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        // The three headings go to grid columns 0, 2 and 3; the interface cell below spans columns
        // 0 and 1.
        grid->addWidget(h, 0, c == 0 ? 0 : c + 1);
    }
    const QIcon interfacePicture = style()->standardIcon(QStyle::SP_DriveNetIcon);
    for (int i = 0; i < 4; ++i) {
        const int row = 1 + i;
        auto *cell = new QWidget(page);
        auto *cl = new QHBoxLayout(cell);
        cl->setContentsMargins(0, 4, 0, 4);
        m_imgSSInter[i] = new QLabel(cell);
        m_imgSSInter[i]->setObjectName(QStringLiteral("imgSSInter%1").arg(i));
        m_imgSSInter[i]->setPixmap(interfacePicture.pixmap(32, 32));
        m_imgSSInter[i]->setFixedSize(34, 34);
        QSizePolicy keep = m_imgSSInter[i]->sizePolicy();
        // The hidden picture of an interface that is not ready still keeps its space, so the rows
        // of the page do not shift.
        keep.setRetainSizeWhenHidden(true);
        m_imgSSInter[i]->setSizePolicy(keep);
        auto *texts = new QVBoxLayout;
        m_lblSSInterface[i] = new QLabel(cell);
        m_lblSSInterface[i]->setObjectName(QStringLiteral("lblSSInterface%1").arg(i));
        m_lblSSInterface[i]->setProperty("tag", 2232 + i);
        QFont bold = m_lblSSInterface[i]->font();
        bold.setBold(true);
        m_lblSSInterface[i]->setFont(bold);
        m_lblSSProjekt[i] = new QLabel(cell);
        m_lblSSProjekt[i]->setObjectName(QStringLiteral("lblSSProjekt%1").arg(i));
        m_lblSSProjekt[i]->setMinimumWidth(280);
        texts->addWidget(m_lblSSInterface[i]);
        texts->addWidget(m_lblSSProjekt[i]);
        cl->addWidget(m_imgSSInter[i]);
        cl->addLayout(texts, 1);
        grid->addWidget(cell, row, 0, 1, 2);

        m_tbarStartStop[i] = new QToolBar(page);
        m_tbarStartStop[i]->setObjectName(QStringLiteral("tbarStartStop%1").arg(i));
        m_tbarStartStop[i]->setIconSize(QSize(20, 20));
        // Start and Stop are both checkable and are kept as a pair by tbarStartStop_ButtonClick
        // and the state methods: exactly one of them is checked. Stop is checked at first.
        m_actStart[i] = m_tbarStartStop[i]->addAction(QIcon(statusPicture(1)), QString());
        m_actStart[i]->setObjectName(QStringLiteral("Start"));
        m_actStart[i]->setCheckable(true);
        m_tbarStartStop[i]->addSeparator();
        m_actStop[i] = m_tbarStartStop[i]->addAction(QIcon(statusPicture(2)), QString());
        m_actStop[i]->setObjectName(QStringLiteral("Stop"));
        m_actStop[i]->setCheckable(true);
        m_actStop[i]->setChecked(true);
        makeReachable(m_tbarStartStop[i], m_actStart[i], QStringLiteral("tbarStartStop%1_Start").arg(i));
        makeReachable(m_tbarStartStop[i], m_actStop[i], QStringLiteral("tbarStartStop%1_Stop").arg(i));
        connect(m_actStart[i], &QAction::triggered, this, [this, i] { tbarStartStop_ButtonClick(i, QStringLiteral("Start")); });
        connect(m_actStop[i], &QAction::triggered, this, [this, i] { tbarStartStop_ButtonClick(i, QStringLiteral("Stop")); });
        grid->addWidget(m_tbarStartStop[i], row, 2);

        m_chkAutoAktiv[i] = new QCheckBox(page);
        m_chkAutoAktiv[i]->setObjectName(QStringLiteral("chkAutoAktiv%1").arg(i));
        m_chkAutoAktiv[i]->setProperty("tag", 2231);
        connect(m_chkAutoAktiv[i], &QCheckBox::stateChanged, this, [this, i] { chkAutoAktiv_Click(i); });
        grid->addWidget(m_chkAutoAktiv[i], row, 3);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    return page;
}

QWidget *frmProtoKonf::buildProjectPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageProjects"));
    auto *v = new QVBoxLayout(page);

    m_tbar = new QToolBar(page);
    m_tbar->setObjectName(QStringLiteral("tbar"));
    m_tbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tbar->setIconSize(QSize(16, 16));
    m_actNew = m_tbar->addAction(style()->standardIcon(QStyle::SP_FileIcon), QString());
    m_actNew->setObjectName(QStringLiteral("NEW"));
    m_actNew->setProperty("tag", 2238);
    m_tbar->addSeparator();
    m_actSave = m_tbar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QString());
    m_actSave->setObjectName(QStringLiteral("SAVE"));
    m_actSave->setProperty("tag", 2239);
    m_tbar->addSeparator();
    m_actDelete = m_tbar->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QString());
    m_actDelete->setObjectName(QStringLiteral("DELETE"));
    m_actDelete->setProperty("tag", 2240);
    // Each button's object name is "tbar_" plus its key, for instance "tbar_SAVE".
    for (QAction *a : {m_actNew, m_actSave, m_actDelete})
        makeReachable(m_tbar, a, QStringLiteral("tbar_") + a->objectName());
    connect(m_actNew, &QAction::triggered, this, [this] { tbar_ButtonClick(QStringLiteral("NEW")); });
    connect(m_actSave, &QAction::triggered, this, [this] { tbar_ButtonClick(QStringLiteral("SAVE")); });
    connect(m_actDelete, &QAction::triggered, this, [this] { tbar_ButtonClick(QStringLiteral("DELETE")); });
    v->addWidget(m_tbar);

    m_grd = new QTableView(page);
    m_grd->setObjectName(QStringLiteral("grdDefProj"));
    // setUpRecordGrid returns the model that later receives m_rs in fOpenProjDB.
    m_model = setUpRecordGrid(m_grd, this);
    // Tab leaves the grid (the arrow keys move within it).
    m_grd->setTabKeyNavigation(false);
    v->addWidget(m_grd, 1);

    auto *details = new QGroupBox(page);
    details->setObjectName(QStringLiteral("fraDefPB"));
    auto *g = new QGridLayout(details);
    auto *head = new QLabel(details);
    head->setObjectName(QStringLiteral("lblDefPB"));
    head->setProperty("tag", 2251);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    g->addWidget(head, 0, 0, 1, 2);
    for (int k = 0; k < kFields; ++k) {
        m_txtDef[k] = new QLineEdit(details);
        m_txtDef[k]->setObjectName(QString::fromUtf8(kDefNames[k]));
        // Every project field accepts at most 50 characters.
        m_txtDef[k]->setMaxLength(50);
    }
    static const int labelTags[6] = {2212, 2213, 2214, 2215, 2216, 2217};
    int row = 1;
    for (int k = 0; k < 6; ++k) {
        auto *l = new QLabel(details);
        l->setObjectName(QStringLiteral("lblDef%1").arg(k));
        l->setProperty("tag", labelTags[k]);
        g->addWidget(l, row, 0);
        if (k < 3) {
            g->addWidget(m_txtDef[k], row, 1);
        } else if (k == 3) {
            auto *plzOrt = new QHBoxLayout;
            m_txtDef[3]->setMaximumWidth(90);
            plzOrt->addWidget(m_txtDef[3]);
            plzOrt->addWidget(m_txtDef[4], 1);
            g->addLayout(plzOrt, row, 1);
        } else {
            g->addWidget(m_txtDef[k + 1], row, 1);
        }
        ++row;
    }
    m_lblSelectedProjInUse = new QLabel(details);
    m_lblSelectedProjInUse->setObjectName(QStringLiteral("lblSelectedProjInUse"));
    m_lblSelectedProjInUse->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_lblSelectedProjInUse->hide();
    g->addWidget(m_lblSelectedProjInUse, row, 0, 1, 2);
    v->addWidget(details);
    return page;
}

void frmProtoKonf::uSetTexts()
{
    uSetFormTexts(this);
    m_actNew->setToolTip(fGetText(2241));
    m_actSave->setToolTip(fGetText(2242));
    m_actDelete->setToolTip(fGetText(2243));
    for (int i = 0; i < 4; ++i) {
        m_actStart[i]->setToolTip(fGetText(2236));
        m_actStart[i]->setText(fGetText(2236));
        m_actStop[i]->setToolTip(fGetText(2237));
        m_actStop[i]->setText(fGetText(2237));
    }
    // Tabs 0 to 5 get texts 2201 to 2206 in page order: the four interfaces, start and stop, then
    // projects.
    for (int n = 0; n < 6; ++n)
        m_tabP->setTabText(n, fGetText(2201 + n));
}

// --------------------------------------------------------------------------------------------
// Frame
// --------------------------------------------------------------------------------------------

void frmProtoKonf::uLoadProtoKonfPos()
{
    // The stored position is in twips and is turned into pixels through kTwipsPerPixel. A stored
    // 0,0 counts as no stored position and uses the primary screen.
    const int top = fStoredProtoKonfTop();
    const int left = fStoredProtoKonfLeft();
    // The screen that holds the stored position, else the primary one; its
    // area without panels, in the same device-independent pixels as the
    // dialog's position at any scale factor.
    QScreen *screen = QGuiApplication::screenAt(QPoint(left / kTwipsPerPixel, top / kTwipsPerPixel));
    if (!screen || (left == 0 && top == 0))
        screen = QGuiApplication::primaryScreen();
    // The fixed 1024 by 768 area is used only when no screen can be found at all.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect areaTw(area.topLeft() * kTwipsPerPixel, area.size() * kTwipsPerPixel);
    // The size the dialog's layout gives it with its texts.
    if (layout())
        layout()->activate();
    const QSize dialogTw = frameGeometry().size() * kTwipsPerPixel;
    bool centred = false;
    // fProtoKonfPosition returns the position to use in twips; when it chose a centred position
    // instead, that position is saved at once.
    const QPoint p = fProtoKonfPosition(left, top, areaTw, dialogTw, &centred);
    if (centred)
        uSaveProtoKonfPos();
    move(p.x() / kTwipsPerPixel, p.y() / kTwipsPerPixel);
}

void frmProtoKonf::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The check runs only on the first show. It pulls the frame fully into the available area of
    // the dialog's screen and leaves later moves by the user as they are.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    // Clamps one axis. For example, at 1900, origin 0, room 1920 and size 400 give min(1900, 1520)
    // = 1520. A frame larger than the room lands on the origin, so its top-left corner stays
    // visible.
    auto pull = [](int at, int origin, int room, int size) {
        return std::max(origin, std::min(at, origin + room - size));
    };
    const QPoint p(pull(frame.x(), area.x(), area.width(), frame.width()),
                   pull(frame.y(), area.y(), area.height(), frame.height()));
    if (p != frame.topLeft())
        move(p);
}

void frmProtoKonf::uSaveProtoKonfPos()
{
    const QPoint p = pos();
    // Stored in twips, the unit uLoadProtoKonfPos reads back.
    uStoreProtoKonfPos(p.x() * kTwipsPerPixel, p.y() * kTwipsPerPixel);
}

void frmProtoKonf::setPage(int page)
{
    // Page numbers outside the tab range are ignored.
    if (page >= 0 && page < m_tabP->count())
        m_tabP->setCurrentIndex(page);
}

void frmProtoKonf::focusProjectNumber()
{
    m_txtDef[0]->setFocus(Qt::OtherFocusReason);
}

void frmProtoKonf::cmd_Click(int index)
{
    // The scope keeps the dialog alive until the handler has returned, even though close() inside
    // it may mark the dialog for deletion.
    const HandlerScope scope(this);
    if (index == 0) {
        close();
        // Ends the project administration after the close, which has already saved any pending
        // project and the position.
        uEndProjVerwaltung();
    } else if (index == 1) {
        configDialogHost().showHelpTopic(17);
    }
}

void frmProtoKonf::keyPressEvent(QKeyEvent *event)
{
    // A key that reaches the dialog was not used by the control with the
    // focus (an open list or a cell editor takes its own Esc).
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        cmd_Click(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmProtoKonf::eventFilter(QObject *watched, QEvent *event)
{
    // A click into a read-only project box of an interface page hands the focus on to the tab
    // strip. Returning false still lets the focus event through.
    if (event->type() == QEvent::FocusIn) {
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < kFields; ++k)
                if (watched == m_txtPB[i][k]) {
                    m_tabP->tabBar()->setFocus(Qt::OtherFocusReason);
                    return false;
                }
    }
    return QWidget::eventFilter(watched, event);
}

void frmProtoKonf::tabP_Click(int previousPage)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    // Leaving the project page saves a pending new project or changed fields. A pending project
    // whose database was then removed still counts as a change of the project list; only a failed
    // insert does not.
    if (previousPage == kPageProjects) {
        if (m_bNew) {
            if (fSavePendingProject(false) != PendingSave::InsertFailed)
                uNotifyProjekteChanged();
        } else if (fProjFieldsChanged()) {
            if (uSaveCurrentWithEditFields()) {
                uRefreshInterfaceProjFields();
                uNotifyProjekteChanged();
            }
        }
    }
    const int page = m_tabP->currentIndex();
    // Entering the project page writes back what the bound fields hold and then always shows the
    // first project.
    if (page == kPageProjects && m_rs.recordCount() > 0) {
        // What the bound fields still hold goes into the record first.
        if (!m_bNew && fBoundFieldsDiffer())
            uSaveCurrentWithEditFields();
        m_rs.moveFirst();
        uAfterMove();
    }
    // Help topic of the page: 19 for the four interface pages, 20 for start and stop, and 18
    // otherwise.
    m_helpContext = page <= 3 ? 19 : page == kPageStartStop ? 20 : 18;
}

void frmProtoKonf::closeEvent(QCloseEvent *event)
{
    // A second close, for example from uEndProjVerwaltung, only accepts the event.
    if (m_closed) {
        event->accept();
        return;
    }
    // Set first, so that the handlers and tabP_Click called from here on return at once.
    m_closed = true;
    if (m_tabP->currentIndex() == kPageProjects) {
        if (m_bNew) {
            // Unlike leaving the page, a project that could not get its
            // database is not announced.
            if (fSavePendingProject(false) == PendingSave::Saved)
                uNotifyProjekteChanged();
        } else if (fProjFieldsChanged()) {
            if (uSaveCurrentWithEditFields())
                uNotifyProjekteChanged();
        }
    }
    // What the bound fields still hold goes into the record, as on every
    // change of the current record.
    if (!m_bNew && fBoundFieldsDiffer())
        uSaveCurrentWithEditFields();
    // Saving comes before this, because closing the database also detaches the grid from the
    // record set.
    fCloseProjDB();
    uSaveProtoKonfPos();
    uEndProjVerwaltung();
    event->accept();
    // Not while loading: a load that ends the program closes the dialog
    // from inside its own constructor.
    if (m_handlerDepth == 0 && !m_loading)
        deleteLater();
}

// Counts the handlers now running in m_handlerDepth. When the last scope ends on a closed dialog,
// the dialog is deleted then, through deleteLater.
frmProtoKonf::HandlerScope::HandlerScope(frmProtoKonf *form) : m_form(form)
{
    ++m_form->m_handlerDepth;
}

frmProtoKonf::HandlerScope::~HandlerScope()
{
    if (--m_form->m_handlerDepth == 0 && m_form->m_closed)
        m_form->deleteLater();
}

// --------------------------------------------------------------------------------------------
// Projects database and page 5
// --------------------------------------------------------------------------------------------

bool frmProtoKonf::fOpenProjDB()
{
    QString error;
    // The projects database lies in the data folder, whose path fStripBackslash gives without its
    // trailing backslash.
    if (!fOpenProjectsDb(m_db, fStripBackslash(gDataPath), &error))
        return false;
    m_rs = m_db.openRecordset(QStringLiteral("SELECT * from Projekte ORDER BY ProjektNr, ProjektName"));
    if (!m_rs.isValid())
        return false;
    m_model->setRecordSet(m_rs);
    // Set up again now that the record set has its columns; the call in the constructor, made
    // without a valid record set, hides every column.
    uInitProjGrid();
    // Marks the rows for re-reading, so the uSyncGrid below refreshes the model before it selects
    // the first record.
    m_gridStale = true;
    m_rs.moveFirst();
    uShowBoundFields();
    uSyncGrid();
    return true;
}

bool frmProtoKonf::fCloseProjDB()
{
    // The model lets go of the record set before the database it reads from is closed. The method
    // always reports true.
    m_model->setRecordSet(RecordSet());
    m_rs = RecordSet();
    m_db.close();
    return true;
}

void frmProtoKonf::uInitProjGrid()
{
    // All columns are hidden first; then the seven project fields are shown in kFieldNames order,
    // with their captions and width, and moved to visual positions 0 to 6.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grd->setColumnHidden(c, true);
    int visual = 0;
    for (int k = 0; k < kFields; ++k) {
        const int idx = m_rs.isValid() ? m_rs.fieldIndex(kFieldNames[std::size_t(k)]) : -1;
        if (idx < 0)
            continue;
        m_model->setHeaderText(idx, fGetText(kGridCaptions[k]));
        m_grd->setColumnHidden(idx, false);
        m_grd->setColumnWidth(idx, kGridWidthTwips / kTwipsPerPixel);
        m_grd->horizontalHeader()->moveSection(m_grd->horizontalHeader()->visualIndex(idx), visual++);
    }
    m_model->refresh();
    if (m_grd->selectionModel()) {
        // The old connection is removed first, so repeated set-ups do not move the record several
        // times for one row change.
        disconnect(m_grd->selectionModel(), nullptr, this, nullptr);
        connect(m_grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
            // Row changes made by uSyncGrid itself, or made while a new project is pending, do not
            // move the record.
            if (m_syncingGrid || !cur.isValid() || m_bNew)
                return;
            uMoveTo(m_model->bookmarkAt(cur.row()));
        });
    }
}

void frmProtoKonf::uSyncGrid()
{
    // While set, the row changes made here do not loop back into uMoveTo.
    m_syncingGrid = true;
    // The rows are read again only after they changed; a mere move only
    // moves the grid's current row.
    if (m_gridStale) {
        m_gridStale = false;
        m_model->refresh();
    }
    if (m_rs.isValid() && m_rs.hasCurrent()) {
        const int row = m_model->rowOfBookmark(m_rs.bookmark());
        const int col = m_rs.fieldIndex(kFieldNames[0]);
        if (row >= 0)
            m_grd->setCurrentIndex(m_model->index(row, col < 0 ? 0 : col));
    } else if (m_grd->selectionModel()) {
        m_grd->selectionModel()->clearCurrentIndex();
        m_grd->clearSelection();
    }
    m_syncingGrid = false;
}

void frmProtoKonf::selectGridRow(int row)
{
    const int col = m_rs.fieldIndex(kFieldNames[0]);
    m_grd->setCurrentIndex(m_model->index(row, col < 0 ? 0 : col));
}

// Compares only fields that hold a stored value: a NULL field counts as unchanged whatever its
// edit field shows. fBoundFieldsDiffer instead treats NULL as empty text.
bool frmProtoKonf::fProjFieldsChanged() const
{
    if (!m_rs.isValid() || !m_rs.hasCurrent())
        return false;
    for (int k = 0; k < kFields; ++k) {
        const QVariant stored = m_rs.value(kFieldNames[std::size_t(k)]);
        if (stored.isNull())
            continue;
        if (stored.toString() != m_txtDef[k]->text())
            return true;
    }
    return false;
}

// Compares every field, with NULL shown as empty text; stored NULL and typed "x" differ here,
// although fProjFieldsChanged sees no change.
bool frmProtoKonf::fBoundFieldsDiffer() const
{
    if (!m_rs.isValid() || !m_rs.hasCurrent())
        return false;
    for (int k = 0; k < kFields; ++k) {
        const QVariant stored = m_rs.value(kFieldNames[std::size_t(k)]);
        const QString shown = stored.isNull() ? QString() : stored.toString();
        if (shown != m_txtDef[k]->text())
            return true;
    }
    return false;
}

// Writes all seven edit fields into the current record through editValue. Without a current
// record, or when edit() fails, it returns false without setting an error.
bool frmProtoKonf::uSaveCurrentWithEditFields()
{
    if (!m_rs.isValid() || !m_rs.hasCurrent())
        return false;
    if (!m_rs.edit())
        return false;
    for (int k = 0; k < kFields; ++k) {
        const QString &name = kFieldNames[std::size_t(k)];
        m_rs.setValue(name, editValue(m_txtDef[k]->text(), m_rs.value(name)));
    }
    if (!m_rs.update()) {
        // The error text is taken before cancelUpdate and kept as current error 1; the caller
        // shows the message.
        const QString error = m_rs.lastError();
        m_rs.cancelUpdate();
        uSetCurrentError(1, error);
        return false;
    }
    // The saved values may change the sort order, so the rows are re-read and the grid's current
    // row is set again.
    m_gridStale = true;
    uSyncGrid();
    return true;
}

void frmProtoKonf::uShowBoundFields()
{
    const bool has = m_rs.isValid() && m_rs.hasCurrent();
    for (int k = 0; k < kFields; ++k) {
        const QVariant v = has ? m_rs.value(kFieldNames[std::size_t(k)]) : QVariant();
        m_txtDef[k]->setText(v.isNull() ? QString() : v.toString());
        // Each field starts unmodified for the record now shown.
        m_txtDef[k]->setModified(false);
    }
}

void frmProtoKonf::uMoveTo(RecordSet::Bookmark bookmark)
{
    // The record being left keeps what its fields hold; a pending new project is not written here.
    if (!m_bNew && fBoundFieldsDiffer())
        uSaveCurrentWithEditFields();
    m_rs.setBookmark(bookmark);
    uAfterMove();
}

void frmProtoKonf::uAfterMove()
{
    uShowBoundFields();
    uSyncGrid();
    dat_Reposition();
}

void frmProtoKonf::dat_Reposition()
{
    // Runs only on the project page, for a saved current project. A project used by any interface
    // cannot be deleted, and the note names the interfaces that use it.
    if (m_tabP->currentIndex() != kPageProjects || m_bNew || !m_rs.isValid() || !m_rs.hasCurrent())
        return;
    const qint64 id = m_rs.value(QStringLiteral("ProjektID")).toLongLong();
    bool used = false;
    for (int i = 0; i < 4; ++i)
        used = used || (iface(i).lProjektID != 0 && iface(i).lProjektID == id);
    if (used) {
        uShowSelectedProjInUse(true);
        m_actDelete->setEnabled(false);
    } else if (!m_actDelete->isEnabled()) {
        uShowSelectedProjInUse(false);
        m_actDelete->setEnabled(true);
    }
}

void frmProtoKonf::uShowSelectedProjInUse(bool on)
{
    if (!on) {
        m_lblSelectedProjInUse->hide();
        return;
    }
    const qint64 id = m_rs.value(QStringLiteral("ProjektID")).toLongLong();
    QStringList numbers;
    for (int i = 0; i < 4; ++i)
        if (iface(i).lProjektID != 0 && iface(i).lProjektID == id)
            numbers << QString::number(i + 1);
    // The note is text 2301, then the 1-based numbers of the interfaces using the project (for
    // instance "1, 3"), then text 2302 on a new line.
    m_lblSelectedProjInUse->setText(fGetText(2301) + QLatin1Char(' ') + numbers.join(QStringLiteral(", ")) +
                                    QLatin1Char('\n') + fGetText(2302));
    m_lblSelectedProjInUse->show();
}

bool frmProtoKonf::fFindProject(qint64 id)
{
    if (!m_rs.isValid() || m_rs.recordCount() == 0)
        return false;
    // Searches from the first record; on a match that record becomes current.
    m_rs.moveFirst();
    return m_rs.findFirst(QStringLiteral("ProjektID"), id);
}

void frmProtoKonf::uEnabledTextProjFields(bool on)
{
    for (QLineEdit *e : m_txtDef)
        e->setEnabled(on);
}

void frmProtoKonf::uEnabledSelectProj(bool on)
{
    for (int i = 0; i < 4; ++i) {
        m_cmdP[i]->setEnabled(on);
        m_cmdNoP[i]->setEnabled(on);
    }
}

// The state of an empty or missing project list: nothing to save or delete, no editing, no
// choosing of projects for interfaces, and empty fields and grid.
void frmProtoKonf::uSetEmptyState()
{
    m_actSave->setEnabled(false);
    m_actDelete->setEnabled(false);
    uEnabledTextProjFields(false);
    uEnabledSelectProj(false);
    uShowSelectedProjInUse(false);
    uShowBoundFields();
    uSyncGrid();
}

QAction *frmProtoKonf::tbarButton(const QString &key) const
{
    if (key == QLatin1String("NEW"))
        return m_actNew;
    if (key == QLatin1String("SAVE"))
        return m_actSave;
    if (key == QLatin1String("DELETE"))
        return m_actDelete;
    return nullptr;
}

// NEW, SAVE and DELETE are the object names of the project toolbar's actions.
void frmProtoKonf::tbar_ButtonClick(const QString &key)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    if (key == QLatin1String("NEW"))
        uNew();
    else if (key == QLatin1String("SAVE"))
        uSave();
    else if (key == QLatin1String("DELETE"))
        uDelete();
}

// Inserts the pending project from the edit fields and gives it its evaluation database. Saved
// means both exist; InsertFailed means no row was written; Removed means the row was written and
// then deleted again because the database could not be made.
frmProtoKonf::PendingSave frmProtoKonf::fSavePendingProject(bool emptyNameAsText)
{
    // The row is inserted only now, so SQLite numbers it once; without its
    // folder and database it is removed again.
    m_bNew = false;
    m_grd->setEnabled(true);
    bool ok = m_rs.addNew();
    for (int k = 0; ok && k < kFields; ++k) {
        QVariant v = editValue(m_txtDef[k]->text(), QVariant());
        // Only the Save button passes true: an empty project name is then stored as empty text
        // instead of NULL.
        if (k == 1 && emptyNameAsText && m_txtDef[k]->text().isEmpty())
            v = QStringLiteral("");
        ok = m_rs.setValue(kFieldNames[std::size_t(k)], v);
    }
    if (!ok || !m_rs.update()) {
        const QString error = m_rs.lastError();
        m_rs.cancelUpdate();
        uSetCurrentError(1, error);
        fMsgBox(QStringLiteral("50161, 50163"), vbCritical, QStringLiteral("50164"), QVariant(), QVariant(), true);
        uClearCurrentError();
        // After a failed insert the page shows the first project, or nothing when the list is
        // empty.
        if (m_rs.recordCount() > 0)
            m_rs.moveFirst();
        uAfterMove();
        return PendingSave::InsertFailed;
    }
    const qint64 id = m_rs.value(QStringLiteral("ProjektID")).toLongLong();
    // The new ProjektID, written by fHex with 8 digits, names the project's evaluation database.
    if (fCreateEvalDB(fHex(qint32(id), 8))) {
        m_rs.requery();
        m_gridStale = true;
        fFindProject(id);
        uAfterMove();
        return PendingSave::Saved;
    }
    // fCreateEvalDB has shown its message and removed what it created.
    bool removed = fFindProject(id) && m_rs.deleteCurrent();
    if (!removed)
        removed = m_db.exec(QStringLiteral("DELETE FROM Projekte WHERE ProjektID = ?"), {id}) && m_db.rowsAffected() == 1;
    if (!removed) {
        uSetCurrentError(1, m_db.lastError());
        fMsgBox(QStringLiteral("50161, 50163"), vbCritical, QStringLiteral("50164"), QVariant(), QVariant(), true);
        uClearCurrentError();
    }
    m_rs.requery();
    m_gridStale = true;
    if (m_rs.recordCount() > 0) {
        m_rs.moveFirst();
        uAfterMove();
    } else {
        uSetEmptyState();
    }
    return PendingSave::Removed;
}

// Starts a new pending project, or clears the fields of the pending one already begun. The record
// shown before keeps its changes; when they cannot be saved, the new project is not begun.
void frmProtoKonf::uNew()
{
    m_actDelete->setEnabled(true);
    // The new project is used by no interface (the note belonged to the
    // project shown before).
    uShowSelectedProjInUse(false);
    uEnabledTextProjFields(true);
    uEnabledSelectProj(true);
    bool began = false;
    if (m_bNew) {
        for (QLineEdit *e : m_txtDef)
            e->clear();
    } else {
        if (fProjFieldsChanged() && !uSaveCurrentWithEditFields()) {
            fMsgBox(QStringLiteral("50160, 50163"), vbCritical, QStringLiteral("50164"), QVariant(), QVariant(), true);
            uClearCurrentError();
            m_bNew = false;
            return;
        }
        m_bNew = true;
        began = true;
        for (QLineEdit *e : m_txtDef)
            e->clear();
        // The grid shows the saved projects; the pending one is only in the
        // edit fields until it is saved.
        m_syncingGrid = true;
        m_grd->clearSelection();
        m_grd->setEnabled(false);
        m_syncingGrid = false;
    }
    // The project number field starts with text 2300, selected, so typing replaces it.
    m_txtDef[0]->setText(fGetText(2300));
    m_txtDef[0]->setFocus(Qt::OtherFocusReason);
    m_txtDef[0]->selectAll();
    // Save is enabled only when a pending project was just begun, not when one was only cleared
    // again.
    if (began)
        m_actSave->setEnabled(true);
    uNotifyProjekteChanged();
}

void frmProtoKonf::uSave()
{
    if (m_bNew) {
        if (fSavePendingProject(true) != PendingSave::InsertFailed)
            uNotifyProjekteChanged();
        return;
    }
    if (!uSaveCurrentWithEditFields()) {
        fMsgBox(QStringLiteral("50161, 50163"), vbCritical, QStringLiteral("50164"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return;
    }
    uRefreshInterfaceProjFields();
    uNotifyProjekteChanged();
}

// The question names the pending project's typed number and name, or those of the current record.
void frmProtoKonf::uDelete()
{
    QString nr, name;
    if (m_bNew) {
        nr = m_txtDef[0]->text();
        name = m_txtDef[1]->text();
    } else if (m_rs.isValid() && m_rs.hasCurrent()) {
        nr = m_rs.value(kFieldNames[0]).toString();
        name = m_rs.value(kFieldNames[1]).toString();
    }
    if (fAskDeleteProject(nr, name) != vbYes)
        return;
    // A pending project exists only in the edit fields, so discarding it touches neither the
    // database nor any folder.
    if (m_bNew) {
        m_bNew = false;
        m_grd->setEnabled(true);
        if (m_rs.recordCount() == 0) {
            uSetEmptyState();
        } else {
            m_rs.moveFirst();
            uAfterMove();
        }
        uNotifyProjekteChanged();
        return;
    }
    if (!m_rs.isValid() || !m_rs.hasCurrent())
        return;
    // Outside the project administration, saved projects cannot be deleted while the evaluation
    // program runs.
    if (!bProjVerwaltung && fIsProgramRunning(kTitleAuswertung)) {
        fMsgBox(QStringLiteral("50140, 50141, 50142"), vbInformation, QStringLiteral("50143"));
        return;
    }
    const qint64 id = m_rs.value(QStringLiteral("ProjektID")).toLongLong();
    const bool deleted = m_rs.deleteCurrent();
    m_gridStale = true;
    if (!deleted) {
        uSetCurrentError(1, m_rs.lastError());
        fMsgBox(QStringLiteral("50162, 50163"), vbCritical, QStringLiteral("50164"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return;
    }
    // The record after the deleted one becomes current, or the one before it at the end of the
    // list. The folder is removed in between, whatever the outcome.
    m_rs.moveNext();
    QString error;
    const bool folderGone = fDeleteProjectFolder(gDataPath, fHex(qint32(id), 8), &error);
    // The record stays deleted; the current record is set again either way,
    // so the page never shows a deleted project.
    if (m_rs.eof())
        m_rs.movePrevious();
    if (m_rs.recordCount() == 0) {
        uSetEmptyState();
    } else {
        uAfterMove();
    }
    // A folder that could not be removed is only reported, as error 75; the project row stays
    // deleted.
    if (!folderGone) {
        uSetCurrentError(75, error);
        fMsgBox(QStringLiteral("50150"), vbInformation, QStringLiteral("50151"));
        uClearCurrentError();
    }
}

// Copies the current record of m_rs into interface i's boxes.
void frmProtoKonf::uShowInterfaceProjFields(int i)
{
    for (int k = 0; k < kFields; ++k) {
        const QVariant v = m_rs.value(kFieldNames[std::size_t(k)]);
        m_txtPB[i][k]->setText(v.isNull() ? QString() : v.toString());
    }
}

void frmProtoKonf::uClearInterfaceProjFields(int i)
{
    for (QLineEdit *e : m_txtPB[i])
        e->clear();
}

void frmProtoKonf::uRefreshInterfaceProjFields()
{
    // A clone searches for each interface's project, so the project page keeps its current record.
    RecordSet copy = m_rs.clone();
    for (int i = 0; i < 4; ++i) {
        const qint64 id = iface(i).lProjektID;
        bool found = false;
        if (id != 0 && copy.recordCount() > 0) {
            copy.moveFirst();
            found = copy.findFirst(QStringLiteral("ProjektID"), id);
        }
        // An interface whose project is no longer in the list shows the no-project state.
        if (!found) {
            uClearInterfaceProjFields(i);
            uSetInterfaceStateNoProj(i);
            continue;
        }
        for (int k = 0; k < kFields; ++k) {
            const QVariant v = copy.value(kFieldNames[std::size_t(k)]);
            m_txtPB[i][k]->setText(v.isNull() ? QString() : v.toString());
        }
        // The start and stop page shows "number, name", with the contact person on a second line.
        m_lblSSProjekt[i]->setText(m_txtPB[i][0]->text() + QStringLiteral(", ") + m_txtPB[i][1]->text() +
                                   QLatin1Char('\n') + m_txtPB[i][5]->text());
    }
}

// --------------------------------------------------------------------------------------------
// Interface pages
// --------------------------------------------------------------------------------------------

void frmProtoKonf::uFillComboCom()
{
    for (int i = 0; i < 4; ++i) {
        QComboBox *c = m_cmbCom[i];
        // The blocker keeps the filling from reaching cmbCom_Click. Entry 0 (text 2227) carries
        // port 0; each non-zero port in aComPorts follows as "COM n" with its number as data,
        // unless no port was found.
        const QSignalBlocker block(c);
        c->clear();
        c->addItem(fGetText(2227), 0);
        if (!bNoComFound) {
            for (qint16 port : aComPorts)
                if (port != 0)
                    c->addItem(QStringLiteral("COM %1").arg(port), int(port));
        }
        // Nothing selected yet: the first selection always counts as a change.
        c->setCurrentIndex(-1);
    }
}

// The port number of list entry entry, or 0 for an entry outside the list.
int frmProtoKonf::fComboPort(int i, int entry) const
{
    if (entry < 0 || entry >= m_cmbCom[i]->count())
        return 0;
    return m_cmbCom[i]->itemData(entry).toInt();
}

// Selects the entry of the stored port, or entry 0 when that port is not in the list. Unless the
// list is blocked, this reaches cmbCom_Click, which does nothing when the selected port equals the
// stored one.
void frmProtoKonf::uSelectComboCom(int i)
{
    int entry = 0;
    for (int k = 0; k < m_cmbCom[i]->count(); ++k)
        if (fComboPort(i, k) == iface(i).iComPort) {
            entry = k;
            break;
        }
    m_cmbCom[i]->setCurrentIndex(entry);
}

void frmProtoKonf::selectPort(int i, int port)
{
    // A port not in the list selects entry 0.
    const int entry = m_cmbCom[i]->findData(port);
    m_cmbCom[i]->setCurrentIndex(entry < 0 ? 0 : entry);
}

void frmProtoKonf::uSelectOwnPort(int i)
{
    uSelectComboCom(i);
}

// Shows interface i as its settings stand: project boxes, port and state. The start state is shown
// only with both a project and a port.
void frmProtoKonf::uInitInterfaceTab(int i)
{
    const qint64 id = iface(i).lProjektID;
    bool found = false;
    RecordSet copy;
    if (id != 0 && m_rs.isValid() && m_rs.recordCount() > 0) {
        copy = m_rs.clone();
        copy.moveFirst();
        found = copy.findFirst(QStringLiteral("ProjektID"), id);
    }
    if (found) {
        uSelectComboCom(i);
        for (int k = 0; k < kFields; ++k) {
            const QVariant v = copy.value(kFieldNames[std::size_t(k)]);
            m_txtPB[i][k]->setText(v.isNull() ? QString() : v.toString());
        }
        if (iface(i).iComPort != 0) {
            uSetInterfaceStateReady(i);
            uShowInterfaceStartState(i);
        } else {
            uSetInterfaceStateNoCom(i);
        }
    } else {
        // No project, or one that no longer exists: never show another
        // project's details in its place.
        uClearInterfaceProjFields(i);
        uSelectComboCom(i);
        uSetInterfaceStateNoProj(i);
    }
}

void frmProtoKonf::uSetStatusPicture(int i, int pic)
{
    m_imgStStartPic[i] = pic;
    m_imgStStart[i]->setPixmap(statusPicture(pic));
}

void frmProtoKonf::uSetAutoPicture(int i, int pic)
{
    m_imgStAutoPic[i] = pic;
    m_imgStAuto[i]->setPixmap(statusPicture(pic));
}

// With a project, its labels and boxes are enabled on the normal base colour. Everything below
// needs a port as well: it resets the state to stopped with no automatic start, and it fills the
// start and stop row.
void frmProtoKonf::uSetInterfaceStateReady(int i)
{
    const bool project = iface(i).lProjektID != 0;
    const bool port = iface(i).iComPort != 0;
    if (project) {
        m_lblNoP[i]->hide();
        for (QLabel *l : m_projLabels[i])
            l->setEnabled(true);
        for (QLineEdit *e : m_txtPB[i]) {
            e->setEnabled(true);
            QPalette pal = e->palette();
            pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
            e->setPalette(pal);
        }
    }
    if (!(project && port))
        return;
    m_chkAutoAktiv[i]->setChecked(false);
    m_chkAutoAktiv[i]->setEnabled(true);
    uSetStatusPicture(i, 2);
    m_imgStStart[i]->setEnabled(true);
    uSetAutoPicture(i, 4);
    m_imgStAuto[i]->setEnabled(true);
    m_lblPBProtokol[i]->setEnabled(true);
    m_lblPBStatus[i]->setEnabled(true);
    m_lblPStatuswert[i]->setEnabled(true);
    m_lblPStatuswert[i]->setText(fGetText(2223));
    m_lblPBStartoption[i]->setEnabled(true);
    m_lblPAutoStart[i]->setEnabled(true);
    m_lblPAutoStart[i]->setText(fGetText(2226));
    m_imgSSInter[i]->show();
    m_lblSSInterface[i]->setEnabled(true);
    m_lblSSProjekt[i]->setEnabled(true);
    m_lblSSProjekt[i]->setText(m_txtPB[i][0]->text() + QStringLiteral(", ") + m_txtPB[i][1]->text() +
                               QLatin1Char('\n') + m_txtPB[i][5]->text());
    m_actStart[i]->setEnabled(true);
    m_actStop[i]->setEnabled(true);
    m_actStart[i]->setChecked(false);
    m_actStop[i]->setChecked(true);
}

// Greys out the state and the start and stop row; with a project, its details stay shown.
void frmProtoKonf::uSetInterfaceStateNoCom(int i)
{
    // An interface with a project shows it, port or not.
    if (iface(i).lProjektID != 0)
        uSetInterfaceStateReady(i);
    // The check box first: switching a set automatic start off runs its
    // change handling, and the not-ready pictures are set after it.
    m_chkAutoAktiv[i]->setChecked(false);
    m_chkAutoAktiv[i]->setEnabled(false);
    uSetStatusPicture(i, 6);
    m_imgStStart[i]->setEnabled(false);
    uSetAutoPicture(i, 8);
    m_imgStAuto[i]->setEnabled(false);
    m_lblPBProtokol[i]->setEnabled(false);
    m_lblPBStatus[i]->setEnabled(false);
    m_lblPStatuswert[i]->setEnabled(false);
    m_lblPStatuswert[i]->setText(fGetText(2223));
    m_lblPBStartoption[i]->setEnabled(false);
    m_lblPAutoStart[i]->setEnabled(false);
    m_lblPAutoStart[i]->setText(fGetText(2226));
    m_imgSSInter[i]->hide();
    m_lblSSInterface[i]->setEnabled(false);
    m_lblSSProjekt[i]->setEnabled(false);
    if (iface(i).lProjektID != 0)
        m_lblSSProjekt[i]->setText(m_txtPB[i][0]->text() + QStringLiteral(", ") + m_txtPB[i][1]->text() +
                                   QLatin1Char('\n') + m_txtPB[i][5]->text());
    else
        m_lblSSProjekt[i]->setText(m_lblNoP[0]->text());
    m_actStart[i]->setEnabled(false);
    m_actStop[i]->setEnabled(false);
    m_actStart[i]->setChecked(false);
    m_actStop[i]->setChecked(true);
}

// Greys the project boxes with the button colour and empties them, then greys the state through
// uSetInterfaceStateNoCom.
void frmProtoKonf::uSetInterfaceStateNoProj(int i)
{
    m_lblNoP[i]->show();
    for (QLabel *l : m_projLabels[i])
        l->setEnabled(false);
    for (QLineEdit *e : m_txtPB[i]) {
        e->setEnabled(false);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
        e->setPalette(pal);
        e->clear();
    }
    uSetInterfaceStateNoCom(i);
}

// Copies bStarted and bStartAuto to the toolbar pair, pictures and texts. The port list is locked
// while the interface logs.
void frmProtoKonf::uShowInterfaceStartState(int i)
{
    if (iface(i).bStarted) {
        m_actStart[i]->setChecked(true);
        m_actStop[i]->setChecked(false);
        uSetStatusPicture(i, 1);
        m_lblPStatuswert[i]->setText(fGetText(2222));
        m_cmbCom[i]->setEnabled(false);
    } else {
        m_actStart[i]->setChecked(false);
        m_actStop[i]->setChecked(true);
        uSetStatusPicture(i, 2);
        m_lblPStatuswert[i]->setText(fGetText(2223));
        m_cmbCom[i]->setEnabled(true);
    }
    if (iface(i).bStartAuto) {
        m_chkAutoAktiv[i]->setChecked(true);
        uSetAutoPicture(i, 3);
        m_lblPAutoStart[i]->setText(fGetText(2225));
    } else {
        m_chkAutoAktiv[i]->setChecked(false);
        uSetAutoPicture(i, 4);
        m_lblPAutoStart[i]->setText(fGetText(2226));
    }
}

// The tray status of an interface that is not logging. For example, a project and no port give
// kTrayNoPort, and a port and no project give kTrayNoProject.
int frmProtoKonf::fIdleTrayStatus(int i) const
{
    const bool project = iface(i).lProjektID != 0;
    const bool port = iface(i).iComPort != 0;
    if (!project)
        return port ? kTrayNoProject : kTrayNone;
    return port ? kTrayStopped : kTrayNoPort;
}

void frmProtoKonf::cmbCom_Click(int i)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    tProtoInterface &me = iface(i);
    const int entry = m_cmbCom[i]->currentIndex();
    const int p = fComboPort(i, entry);
    // Reselecting the current port, including the programmatic selections, does nothing.
    if (p == me.iComPort)
        return;
    if (me.bStarted) {
        // A logging interface keeps its port, however it was started: the
        // list shows its port again and nothing is saved.
        uSelectOwnPort(i);
        m_cmbCom[i]->setEnabled(false);
        return;
    }
    // Entry 0 removes the port.
    if (entry == 0) {
        me.iComPort = 0;
        uSaveInterfaceSettings(i + 1);
        uSetInterfaceStateNoCom(i);
        configDialogHost().uSetTrayMenuStatus(i, fIdleTrayStatus(i));
        return;
    }
    // Another interface holds the port when its list shows the same entry; all four lists share
    // one order.
    int holder = -1;
    for (int j = 0; j < 4; ++j)
        if (j != i && m_cmbCom[j]->currentIndex() == entry) {
            holder = j;
            break;
        }
    if (holder < 0) {
        me.iComPort = qint16(p);
        uSaveInterfaceSettings(i + 1);
    } else if (!m_cmbCom[holder]->isEnabledTo(this) || iface(holder).bStarted) {
        // The holder logs (also when it was started outside the dialog after
        // the dialog had shown it stopped): it keeps its port.
        const int j = holder;
        // The messages are picked by the holder's number, for instance 50081, 50086 and 50091 for
        // holder 1.
        fMsgBox(QStringLiteral("%1, %2, %3").arg(50080 + j).arg(50085 + j).arg(50090 + j), vbInformation,
                QStringLiteral("50094"));
        uSelectOwnPort(i);
    } else {
        const int j = holder;
        const int answer = fMsgBox(QStringLiteral("%1, %2, 50100").arg(50080 + j).arg(50095 + j),
                                   vbYesNoCancel + vbQuestion, QStringLiteral("50101"));
        if (answer == vbYes) {
            // On Yes, the holder's list goes to entry 0 and its port is cleared and saved; both
            // tray entries are updated.
            m_cmbCom[j]->setCurrentIndex(0);
            me.iComPort = qint16(p);
            iface(j).iComPort = 0;
            uSaveInterfaceSettings(i + 1);
            uSaveInterfaceSettings(j + 1);
            configDialogHost().uSetTrayMenuStatus(j, fIdleTrayStatus(j));
        } else {
            uSelectOwnPort(i);
        }
    }
    if (me.lProjektID != 0 && me.iComPort != 0)
        uSetInterfaceStateReady(i);
    else
        uSetInterfaceStateNoCom(i);
    configDialogHost().uSetTrayMenuStatus(i, fIdleTrayStatus(i));
}

void frmProtoKonf::cmdP_Click(int i)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    if (iface(i).bStarted) {
        fMsgBox(QStringLiteral("50105"), vbInformation, QStringLiteral("50106"));
        return;
    }
    if (!m_rs.isValid() || m_rs.recordCount() == 0)
        return;
    const RecordSet::Bookmark remembered = m_rs.bookmark();
    // Held through a QPointer because the dialog may be deleted while exec runs; a dialog gone by
    // then counts as cancelled (1).
    QPointer<frmSelectProj> dlg = new frmSelectProj(this);
    // While the user browses, each choice moves m_rs, unless the dialog has been closed meanwhile.
    dlg->uSetDataSources(&m_rs, [this](RecordSet::Bookmark bm) {
        if (!m_closed)
            uMoveTo(bm);
    });
    dlg->exec();
    const int ret = dlg ? dlg->iRet : 1;
    delete dlg.data();
    // Only result 0 with a current record assigns that project to the interface.
    if (m_closed || ret != 0 || !m_rs.hasCurrent())
        return;
    uShowInterfaceProjFields(i);
    tProtoInterface &me = iface(i);
    me.lProjektID = qint32(m_rs.value(QStringLiteral("ProjektID")).toLongLong());
    me.sEvalDB = fGetProjDBFile(me.lProjektID);
    uSaveInterfaceSettings(i + 1);
    if (me.iComPort != 0)
        uSetInterfaceStateReady(i);
    else
        uSetInterfaceStateNoCom(i);
    configDialogHost().uSetTrayMenuStatus(i, me.iComPort != 0 ? kTrayStopped : kTrayNoPort);
    // Moves the project page back to the record that was current before the choice.
    if (remembered != 0)
        uMoveTo(remembered);
}

// Removes the project of an interface that is not logging; its automatic start goes with it.
void frmProtoKonf::cmdNoP_Click(int i)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    tProtoInterface &me = iface(i);
    if (me.bStarted) {
        fMsgBox(QStringLiteral("50105"), vbInformation, QStringLiteral("50106"));
        return;
    }
    me.lProjektID = 0;
    me.bStartAuto = false;
    me.bStarted = false;
    uSaveInterfaceSettings(i + 1);
    uClearInterfaceProjFields(i);
    uInitInterfaceTab(i);
    configDialogHost().uSetTrayMenuStatus(i, me.iComPort != 0 ? kTrayNoProject : kTrayNone);
}

// --------------------------------------------------------------------------------------------
// Start and stop page
// --------------------------------------------------------------------------------------------

void frmProtoKonf::clickStartStop(int i, const QString &key)
{
    // A disabled button does nothing. trigger() toggles the checkable action and then runs the
    // same handling as a click.
    QAction *a = key == QLatin1String("Start") ? m_actStart[i] : m_actStop[i];
    if (a->isEnabled())
        a->trigger();
}

void frmProtoKonf::uTakeTrayIcon()
{
    const QIcon icon = configDialogHost().trayIcon();
    if (!icon.isNull())
        setWindowIcon(icon);
}

void frmProtoKonf::tbarStartStop_ButtonClick(int i, const QString &key)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    tProtoInterface &me = iface(i);
    if (key == QLatin1String("Start")) {
        // A click on the checked Start unchecks it; checking it again makes that click do nothing.
        if (!m_actStart[i]->isChecked()) {
            m_actStart[i]->setChecked(true);
            return;
        }
        m_actStop[i]->setChecked(false);
        // The start state is saved before the start is asked for, and is taken back when the start
        // fails.
        me.bStarted = true;
        uSaveInterfaceSettings(i + 1);
        m_cmbCom[i]->setEnabled(false);
        const bool ok = configDialogHost().fProtoKonfChanged(i, true);
        if (!ok) {
            // The start routine has shown the failure with the device and
            // the system's reason: that one box says it all.
            m_actStop[i]->setChecked(true);
            m_actStart[i]->setChecked(false);
            me.bStarted = false;
            uSaveInterfaceSettings(i + 1);
            m_cmbCom[i]->setEnabled(true);
        }
        uTakeTrayIcon();
        if (ok) {
            uSetStatusPicture(i, 1);
            m_lblPStatuswert[i]->setText(fGetText(2222));
        }
    } else if (key == QLatin1String("Stop")) {
        // As with Start, a click on the checked Stop does nothing.
        if (!m_actStop[i]->isChecked()) {
            m_actStop[i]->setChecked(true);
            return;
        }
        m_actStart[i]->setChecked(false);
        // Any answer but Yes leaves logging as it is.
        if (fMsgBox(QStringLiteral("50180"), vbYesNoCancel + vbQuestion, QStringLiteral("50181")) != vbYes) {
            // What the interface does now (a command or a line failure may
            // have stopped it while the question was open).
            if (!m_closed)
                uFollowInterfaceState(i);
            return;
        }
        me.bStarted = false;
        uSaveInterfaceSettings(i + 1);
        m_cmbCom[i]->setEnabled(true);
        const bool ok = configDialogHost().fProtoKonfChanged(i, false);
        if (!ok) {
            // The stop routine always completes its teardown: the interface
            // no longer logs, so the row stays stopped and Started stays 0;
            // the user is still told that the stop reported a failure.
            fMsgBox(QStringLiteral("50190"), vbInformation, QStringLiteral("50191"));
        }
        uTakeTrayIcon();
        uSetStatusPicture(i, 2);
        m_lblPStatuswert[i]->setText(fGetText(2223));
    }
}

// Shows interface i's logging state after a change made outside the dialog. Interfaces without a
// project or port only get their port lists locked or unlocked.
void frmProtoKonf::uFollowInterfaceState(int i)
{
    if (m_closed || i < 0 || i > 3)
        return;
    const tProtoInterface &me = iface(i);
    if (me.lProjektID != 0 && me.iComPort != 0) {
        // Only the logging state: the automatic start stays as it is shown.
        m_actStart[i]->setChecked(me.bStarted);
        m_actStop[i]->setChecked(!me.bStarted);
        uSetStatusPicture(i, me.bStarted ? 1 : 2);
        m_lblPStatuswert[i]->setText(fGetText(me.bStarted ? 2222 : 2223));
    }
    m_cmbCom[i]->setEnabled(!me.bStarted);
    uTakeTrayIcon();
}

void frmProtoKonf::chkAutoAktiv_Click(int i)
{
    const HandlerScope scope(this);
    if (m_closed)
        return;
    tProtoInterface &me = iface(i);
    // Only a change against bStartAuto is saved, so programmatic setChecked calls that match the
    // settings save nothing.
    if (m_chkAutoAktiv[i]->isChecked()) {
        if (me.bStartAuto)
            return;
        me.bStartAuto = true;
        uSaveInterfaceSettings(i + 1);
        uSetAutoPicture(i, 3);
        m_lblPAutoStart[i]->setText(fGetText(2225));
    } else {
        if (!me.bStartAuto)
            return;
        me.bStartAuto = false;
        uSaveInterfaceSettings(i + 1);
        uSetAutoPicture(i, 4);
        m_lblPAutoStart[i]->setText(fGetText(2226));
    }
}

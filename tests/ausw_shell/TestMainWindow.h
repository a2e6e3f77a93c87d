// The smallest main window a view or dialog of the evaluation program can
// live in: a plain window with the tree and the toolbar, a help object and
// three status panels. It registers itself as the main window in use
// (fMainWindow) and leaves again when it goes.
//
// Variations are options: the window's object name (the report forms find
// "mdiAusw" as the program's main form), its geometry, and the toolbar
// buttons a view enables. A test that needs to see the view's calls
// overrides uAktForTreeViewClick or fSetSymbView.
#pragma once

#include "Ausw/shell/AuswShell.h"

#include <QIcon>
#include <QRect>
#include <QStringList>

#include <string>

namespace ausw {

// What a test host varies.
struct TestMainWindowOptions {
    // The window's object name ("" none).
    QString objectName{};
    // The window's geometry (an empty one: left as it is).
    QRect geometry{};
    // Toolbar buttons added in this order by key, with no caption or
    // image; their tags count up from firstTag (0: every tag 0).
    QStringList buttons{};
    qint32 firstTag = 0;
};

class TestMainWindow : public AuswMainWindow {
public:
    using Options = TestMainWindowOptions;

    QWidget window;
    ShellTree tree{&window};
    ShellToolbar toolbar{&window};
    HTMLHelp help;
    QString status[3];

    explicit TestMainWindow(const Options &options = {})
    {
        if (!options.objectName.isEmpty())
            window.setObjectName(options.objectName);
        if (!options.geometry.isEmpty())
            window.setGeometry(options.geometry);
        qint32 tag = options.firstTag;
        for (const QString &key : options.buttons)
            toolbar.uAddButton(options.firstTag ? tag++ : 0, QString(), QString(), key, QIcon(), 0);
        uSetMainWindow(this);
    }
    ~TestMainWindow() override
    {
        if (fMainWindow() == this)
            uSetMainWindow(nullptr);
    }

    QWidget *form() override { return &window; }
    ShellTree *treeView() override { return &tree; }
    ShellToolbar *tbarSymb() override { return &toolbar; }
    void uAktForTreeViewClick() override {}
    bool fSetSymbView(const QString &) override { return true; }
    HTMLHelp &hHelp() override { return help; }
    void uSetStatusText(int panel, const QString &text) override { status[panel - 1] = text; }
    QString fStatusText(int panel) const override { return status[panel - 1]; }
    AuswView *fActiveView() const override { return nullptr; }

    // The enabled state of toolbar buttons, in the order given, as "1"/"0".
    std::string enabledFlags(const QStringList &keys) const
    {
        std::string out;
        for (const QString &key : keys)
            out += toolbar.fEnabled(key) ? '1' : '0';
        return out;
    }
};

}  // namespace ausw

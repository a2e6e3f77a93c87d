// The table of view kinds: which view object the main window makes for a
// kind of view (ViewKind, the kind a tree node opens, see ShellRules.h).
//
// The main window knows a view only through AuswView (AuswShell.h): its
// loading, its Tag, and its set-up and toolbar operations called by name.
// The rooms that own the views enter their kinds here at program start --
// the evaluations room its evaluation view, the data basis room its data
// basis page and assignment views -- so no file of the shell includes a
// view header of theirs. The calls are explicit (uRegisterAuswViews in
// Ausw/AuswViews.h, called by main() and by the test hosts), not static
// initialisers that a static library's linker could drop.
//
// The shell's own views (the projects view, the empty view) are in the
// table from the start. A kind that nobody entered has no maker: the main
// window then shows the empty view for it.
//
// The table is the UI thread's: enter kinds before the main window makes
// its first view.
#pragma once

#include "Ausw/shell/ShellRules.h"

#include <functional>

class AuswView;
class QWidget;

// Makes a new view object of one kind, as a child of parent.
using ViewMaker = std::function<AuswView *(QWidget *parent)>;

// Enters the maker of a kind; a later call for the same kind replaces it.
// An empty maker removes the kind.
void uRegisterView(ViewKind kind, ViewMaker maker);
// Whether a kind has a maker.
bool fViewRegistered(ViewKind kind);
// A new view of a kind made by its maker; nullptr when the kind has none.
AuswView *fMakeView(ViewKind kind, QWidget *parent);

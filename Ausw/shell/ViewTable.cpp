/*
 * Keeps one map from view kind to maker. uRegisterView adds or replaces a maker, or removes it
 * when the maker is empty; fViewRegistered checks for one; fMakeView calls it, or returns nullptr
 * for an unknown kind.
 */
#include "Ausw/shell/ViewTable.h"

#include "Ausw/shell/frmNone.h"
#include "Ausw/shell/frmProjDef.h"

#include <QMap>

namespace {

// Made on first use, with the shell's own views in it.
QMap<ViewKind, ViewMaker> &table()
{
    // A function-local static is built on its first call, so a registration from start-up code
    // never meets an unbuilt map; it starts with ProjDef and None.
    static QMap<ViewKind, ViewMaker> makers{
        {ViewKind::ProjDef, [](QWidget *parent) -> AuswView * { return new frmProjDef(parent); }},
        {ViewKind::None, [](QWidget *parent) -> AuswView * { return new frmNone(parent); }},
    };
    return makers;
}

}  // namespace

void uRegisterView(ViewKind kind, ViewMaker maker)
{
    if (maker)
        table().insert(kind, std::move(maker));
    else
        table().remove(kind);
}

bool fViewRegistered(ViewKind kind)
{
    return table().contains(kind);
}

AuswView *fMakeView(ViewKind kind, QWidget *parent)
{
    const auto it = table().constFind(kind);
    if (it == table().constEnd())
        return nullptr;
    return (*it)(parent);
}

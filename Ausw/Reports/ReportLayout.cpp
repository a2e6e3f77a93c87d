/*
 * Builds the evaluation report's designed layout and the edits made to it later. evalReportLayout
 * makes four sections. Seven columns each have a head TS1-TS7, a field F1-F7 and separator lines
 * LVS/LVD on their right, and horizontal lines LHS1, LHS2 and LHD1 frame them. setReportColumns
 * suppresses unused columns and shifts later ones left, and applyWordLayout repositions objects
 * for the Word export. Both locate objects by name through ReportLayout::find and skip names the
 * layout lacks. wordTableColumns reads the final field places back.
 */
#include "Ausw/Reports/ReportLayout.h"

namespace kape::reports {

// Entry k-1 is column k's field; evalReportLayout binds F1-F7 to these, and setReportColumns
// matches field list items against them exactly.
const QStringList kReportColumnFields = {"InterfaceNr", "AccessMode", "CodeCardID", "User",
                                         "Von",         "Date_Time",  "Status"};

ReportFormula ReportFormula::literal(QStringList parts)
{
    ReportFormula f;
    f.kind = Kind::Literal;
    f.parts = std::move(parts);
    return f;
}

ReportFormula ReportFormula::codeMap(QString field, QList<QPair<int, QString>> codes)
{
    ReportFormula f;
    f.kind = Kind::CodeMap;
    f.field = std::move(field);
    f.codes = std::move(codes);
    return f;
}

ReportFormula ReportFormula::fieldValue(QString field)
{
    ReportFormula f;
    f.kind = Kind::Field;
    f.field = std::move(field);
    return f;
}

ReportFormula ReportFormula::timeBlankDate(QString field)
{
    ReportFormula f;
    f.kind = Kind::TimeBlankDate;
    f.field = std::move(field);
    return f;
}

// A CodeMap yields empty text for a missing, NULL or non-integer value; otherwise it returns the
// first matching code's text. Example: codes {(1,"A"),(2,"B")} with value "2" gives toInt 2 and so
// "B", while value 3 gives "". Field and TimeBlankDate defer to exportCellText as Text and
// DateTime.
QString ReportFormula::text(const QVariant &value, const ExportTextFormat &format) const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Literal:
        return parts.join(u'\r');
    case Kind::CodeMap: {
        if (!value.isValid() || value.isNull())
            return {};
        bool ok = false;
        const int code = value.toInt(&ok);
        if (!ok)
            return {};
        for (const auto &[c, t] : codes)
            if (c == code)
                return t;
        return {};
    }
    case Kind::Field:
        return exportCellText(value, ExportKind::Text, format);
    case Kind::TimeBlankDate:
        return exportCellText(value, ExportKind::DateTime, format);
    }
    // Reached only for a kind value outside the enum.
    return {};
}

// Linear search over the sections in order. It returns the first object with that name, so a later
// duplicate is never found. The pointer stays valid only while the section and object lists are
// unchanged.
ReportObject *ReportLayout::find(const QString &name)
{
    for (ReportSection &s : sections)
        for (ReportObject &o : s.objects)
            if (o.name == name)
                return &o;
    return nullptr;
}

const ReportObject *ReportLayout::find(const QString &name) const
{
    // The const overload reuses the non-const search; nothing is modified.
    return const_cast<ReportLayout *>(this)->find(name);
}

// sectionOf answers the section holding the first object of that name, whereas section() matches
// the section's own name.
ReportSection *ReportLayout::sectionOf(const QString &name)
{
    for (ReportSection &s : sections)
        for (const ReportObject &o : s.objects)
            if (o.name == name)
                return &s;
    return nullptr;
}

ReportSection *ReportLayout::section(const QString &name)
{
    for (ReportSection &s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

namespace {

// Column k (1-7): head left and width; 25 twips between columns, the
// vertical lines in the middle of the gap.
constexpr int kWidths[7] = {750, 1850, 2650, 2250, 2100, 2000, 2600};
constexpr int kGap = 25;
constexpr int kPageHeaderHeight = 520;
constexpr int kDetailHeight = 240;

ReportObject box(const QString &name, ReportObject::Kind kind, int left, int top, int width, int height)
{
    ReportObject o;
    o.name = name;
    o.kind = kind;
    o.left = left;
    o.top = top;
    o.width = width;
    o.height = height;
    return o;
}

ReportObject line(const QString &name, int left, int top, int right, int bottom)
{
    ReportObject o;
    o.name = name;
    o.kind = ReportObject::Kind::Line;
    o.left = left;
    o.top = top;
    o.right = right;
    o.bottom = bottom;
    o.width = right - left;
    o.height = bottom - top;
    // Width and height come from the end points, so a vertical line has width 0.
    return o;
}

}  // namespace

ReportLayout evalReportLayout()
{
    using K = ReportObject::Kind;
    ReportLayout l;

    ReportSection header{"ReportHeader", 1000, Qt::white, false, {}};
    header.objects << box("PicHead", K::Picture, 0, 0, 2400, 900)
                   // The evaluation's name and its filter's readable description.
                   << box("FTitle", K::Field, 2600, 0, 12000, 300) << box("FFilter", K::Field, 2600, 360, 12000, 500);
    ReportSection info{"ReportHeaderInfo", 600, Qt::white, false, {}};
    info.objects << box("TProjNr", K::Text, 0, 0, 1400, 240) << box("FProjNr", K::Field, 1450, 0, 1500, 240)
                 << box("TProjName", K::Text, 3150, 0, 1400, 240)
                 << box("FProjName", K::Field, 4600, 0, 5000, 240)
                 << box("TInfo1", K::Text, 0, 300, 1400, 240) << box("FInfo1", K::Field, 1450, 300, 5000, 240)
                 << box("TInfo2", K::Text, 7000, 300, 1400, 240)
                 << box("FInfo2", K::Field, 8450, 300, 5000, 240);

    ReportSection page{"PageHeader", kPageHeaderHeight, QColor(0xE0, 0xE0, 0xE0), false, {}};
    ReportSection details{"Details", kDetailHeight, Qt::white, false, {}};
    // x walks the heads' left edges. Column 1 is at 0, column 2 at 750+25=775, and column 3 at
    // 775+1850+25=2650.
    int x = 0;
    for (int k = 1; k <= 7; ++k) {
        const QString n = QString::number(k);
        page.objects << box("TS" + n, K::Text, x, 20, kWidths[k - 1], kPageHeaderHeight - 40);
        ReportObject f = box("F" + n, K::Field, x, 0, kWidths[k - 1], kDetailHeight);
        // The date column shows time, blank, date (as the data exports do).
        f.formula = k == 6 ? ReportFormula::timeBlankDate(kReportColumnFields.at(k - 1))
                           : ReportFormula::fieldValue(kReportColumnFields.at(k - 1));
        details.objects << f;
        x += kWidths[k - 1] + kGap;
        if (k < 7) {
            // The separator sits in the middle of the gap before the next head. After column 1,
            // x=775, so lineX = 775-12-1 = 762, since 25/2 is 12 in integer arithmetic.
            const int lineX = x - kGap / 2 - 1;
            page.objects << line("LVS" + n, lineX, 0, lineX, kPageHeaderHeight);
            details.objects << line("LVD" + n, lineX, 0, lineX, kDetailHeight);
        }
    }
    // x ends one gap past column 7: 14200 twips of widths plus seven gaps gives 14375. So right =
    // 14350, which is column 7's right edge.
    const int right = x - kGap;
    page.objects << line("LHS1", 0, 0, right, 0) << line("LHS2", 0, kPageHeaderHeight, right, kPageHeaderHeight);
    details.objects << line("LHD1", 0, kDetailHeight, right, kDetailHeight);

    l.sections << header << info << page << details;
    return l;
}

namespace {

// The line is hidden by colouring, not suppressed. It takes its section's back colour and is cut
// to run from 100 to 200, while left and right stay. A name the layout lacks changes nothing.
void hideLine(ReportLayout &l, const QString &name)
{
    ReportSection *s = l.sectionOf(name);
    ReportObject *o = l.find(name);
    if (!s || !o)
        return;
    o->lineColor = s->backColor;
    o->top = 100;
    o->bottom = 200;
    o->height = o->bottom - o->top;
}

// A vertical line moves both ends so it stays vertical; for other objects right is left unchanged.
void moveLeft(ReportLayout &l, const QString &name, int d)
{
    ReportObject *o = l.find(name);
    if (!o)
        return;
    const bool vertical = o->kind == ReportObject::Kind::Line && o->right == o->left;
    o->left -= d;
    if (vertical)
        o->right = o->left;
}

}  // namespace

void setReportColumns(ReportLayout &l, const QString &fieldList)
{
    // An empty list must give no items, since splitting "" yields one empty item; either way every
    // column is suppressed.
    const QStringList items = fieldList.isEmpty() ? QStringList() : fieldList.split(u',');
    QStringList trimmed;
    for (const QString &i : items)
        trimmed << i.trimmed();
    auto num = [](const char *prefix, int k) { return QString::fromLatin1(prefix) + QString::number(k); };

    int last = 0;
    for (int k = 1; k <= 7; ++k) {
        // last ends as the highest shown column number, or 0 when no column is shown.
        if (trimmed.contains(kReportColumnFields.at(k - 1))) {
            last = k;
            continue;
        }
        for (const char *p : {"TS", "F"})
            if (ReportObject *o = l.find(num(p, k)))
                o->suppress = true;
        // Column 7 has no line on its right, so removing it hides LVS6/LVD6 before it. Any other
        // column hides the line on its own right.
        const int lineNr = k == 7 ? 6 : k;
        hideLine(l, num("LVS", lineNr));
        hideLine(l, num("LVD", lineNr));
        if (k == 7)
            continue;
        // d is measured from the current heads, which earlier removals may already have moved;
        // since all later columns shift together, the gap between k and k+1 is kept. Example:
        // removing column 1 with heads at 0 and 775 shifts columns 2-7 left by 775.
        const ReportObject *here = l.find(num("TS", k));
        const ReportObject *next = l.find(num("TS", k + 1));
        if (!here || !next)
            continue;  // no distance to measure: nothing moves
        const int d = next->left - here->left;
        for (int j = k + 1; j <= 7; ++j) {
            moveLeft(l, num("TS", j), d);
            moveLeft(l, num("F", j), d);
            if (j < 7) {
                moveLeft(l, num("LVS", j), d);
                moveLeft(l, num("LVD", j), d);
            }
        }
    }
    // With at most one list item and a last column other than 7, the line right of that column is
    // hidden as well. With last 0, LVS0/LVD0 do not exist and nothing happens.
    if (items.size() <= 1 && last != 7) {
        hideLine(l, num("LVS", last));
        hideLine(l, num("LVD", last));
    }
    // The horizontal lines end at the last shown head's right edge. Example: with columns 1 and 2
    // shown, TS2 at 775 with width 1850 gives r=2625. With no column shown, TS0 is missing and r
    // stays 0.
    int r = 0;
    if (const ReportObject *ts = l.find(num("TS", last)))
        r = ts->left + ts->width;
    for (const char *n : {"LHS1", "LHS2", "LHD1"})
        if (ReportObject *o = l.find(QString::fromLatin1(n))) {
            o->right = r;
            o->width = o->right - o->left;
        }
}

void applyWordLayout(ReportLayout &l, int firstSectionWidth, int pageMargin)
{
    auto num = [](const char *prefix, int k) { return QString::fromLatin1(prefix) + QString::number(k); };
    if (ReportSection *page = l.section("PageHeader"))
        page->height += 200;
    if (ReportObject *f6 = l.find("F6"))
        f6->formula = ReportFormula::timeBlankDate("Date_Time");
    // The Word head keeps its own design: the printed heading stays out.
    for (const char *n : {"FTitle", "FFilter"}) {
        if (ReportObject *o = l.find(n))
            o->suppress = true;
    }
    ReportObject *pic = l.find("PicHead");
    // The picture's left is computed from its width. Example: first section 12000, margin 1000,
    // picture 2400 gives left 12000-2400-1000-1000 = 7600.
    if (pic)
        pic->left = firstSectionWidth - pic->width - pageMargin - 1000;
    for (int k = 1; k <= 7; ++k) {
        // Heads get the designed widths and each field takes its head's width. A field whose head
        // is missing keeps its own width.
        ReportObject *ts = l.find(num("TS", k));
        if (ts)
            ts->width = kWidths[k - 1];
        if (ReportObject *f = l.find(num("F", k)); f && ts)
            f->width = ts->width;
    }
    // Only fields not suppressed take room, so x is unchanged by a suppressed one. Example: with
    // column 2 suppressed, column 1 is at 1200 and column 3 at 1200+750+25 = 1975.
    int x = 1200;
    for (int k = 1; k <= 7; ++k) {
        ReportObject *f = l.find(num("F", k));
        if (!f || f->suppress)
            continue;
        f->left = x;
        if (ReportObject *ts = l.find(num("TS", k)))
            ts->left = x;
        x = f->left + f->width + kGap;
    }
    for (int k = 1; k <= 7; ++k)
        if (ReportObject *f = l.find(num("F", k)))
            f->height = 200;
    const struct {
        const char *name;
        int left;
    } moves[] = {{"TProjNr", 1200}, {"FProjNr", 1200}, {"TProjName", 3150}, {"FProjName", 3150}};
    for (const auto &m : moves)
        if (ReportObject *o = l.find(m.name)) {
            o->top += 50;
            o->left = m.left;
        }
    for (const char *n : {"TInfo1", "FInfo1"})
        if (ReportObject *o = l.find(n)) {
            o->top += 50;
            // The first info pair aligns with the picture's left only when PicHead exists;
            // otherwise it keeps its left.
            if (pic)
                o->left = pic->left;
        }
    for (const char *n : {"TInfo2", "FInfo2"})
        if (ReportObject *o = l.find(n))
            o->suppress = true;
}

// Fields are taken in column order, skipping suppressed ones; after applyWordLayout their lefts
// are the packed places.
QList<RtfColumn> wordTableColumns(const ReportLayout &l)
{
    QList<RtfColumn> out;
    for (int k = 1; k <= 7; ++k) {
        const ReportObject *f = l.find(QStringLiteral("F%1").arg(k));
        if (f && !f->suppress)
            out.append({f->left, f->width});
    }
    return out;
}

}  // namespace kape::reports

/*
 * Fills a report layout with its texts and formulas and turns it into the Word export's geometry.
 * Texts come from the given source by number, with "|" turned into CR breaks. The status and
 * access-mode code maps get their texts resolved once, at preparation time. wordRtfLayout reads
 * the layout as applyWordLayout left it and stacks the shown report header sections into one
 * positioned head. It then takes the table columns and the row height from fields F1-F7.
 */
#include "Ausw/Reports/ReportPrep.h"

#include <algorithm>

namespace kape::reports {

QString fPipeToLines(const QString &text)
{
    // A text without "|" comes back unchanged. Example: "Card|ID" becomes "Card" CR "ID".
    return text.split(u'|').join(u'\r');
}

ReportFormula fPipeToFormula(const QString &text)
{
    return ReportFormula::literal(text.split(u'|'));
}

void uSetReportTexts(ReportLayout &layout, const ReportTextSource &text)
{
    const struct {
        const char *name;
        qint32 nr;
    } labels[] = {{"TS1", 4700}, {"TS2", 4701},    {"TS3", 4702},    {"TS4", 4703},
                  {"TS5", 4704}, {"TS6", 4705},    {"TS7", 4706},    {"TInfo1", 4709},
                  {"TInfo2", 4710}, {"TProjNr", 4707}, {"TProjName", 4708}};
    for (const auto &l : labels)
        if (ReportObject *o = layout.find(QString::fromLatin1(l.name)))
            o->text = fPipeToLines(text(l.nr));

    auto codes = [&text](std::initializer_list<std::pair<int, qint32>> pairs) {
        QList<QPair<int, QString>> out;
        for (const auto &[code, nr] : pairs)
            out.append({code, fPipeToFormula(text(nr)).text(QVariant())});
        return out;
    };
    if (ReportObject *f7 = layout.find(QStringLiteral("F7")))
        f7->formula = ReportFormula::codeMap(QStringLiteral("Status"),
                                             codes({{1, 4715}, {2, 4716}, {4, 4717}, {8, 4718}}));
    if (ReportObject *f2 = layout.find(QStringLiteral("F2")))
        f2->formula = ReportFormula::codeMap(QStringLiteral("AccessMode"),
                                             codes({{0, 4720}, {1, 4721}, {2, 4722}, {4, 4723}}));
}

void uSetProjektFormulas(ReportLayout &layout, const QVariant &projektNr, const QVariant &projektName)
{
    auto asText = [](const QVariant &v) {
        // The value becomes a single literal part, so a "|" in a project name stays a plain
        // character.
        return (!v.isValid() || v.isNull()) ? QString() : v.toString();
    };
    if (ReportObject *o = layout.find(QStringLiteral("FProjNr")))
        o->formula = ReportFormula::literal({asText(projektNr)});
    if (ReportObject *o = layout.find(QStringLiteral("FProjName")))
        o->formula = ReportFormula::literal({asText(projektName)});
}

void applyCsvChanges(ReportLayout &layout)
{
    for (const char *name : {"PageHeader", "ReportHeaderInfo"})
        if (ReportSection *s = layout.section(QString::fromLatin1(name)))
            s->suppress = true;
    if (ReportObject *f6 = layout.find(QStringLiteral("F6")))
        f6->formula = ReportFormula::timeBlankDate(QStringLiteral("Date_Time"));
}

void applyXlsChanges(ReportLayout &layout)
{
    if (ReportSection *s = layout.section(QStringLiteral("ReportHeaderInfo")))
        s->suppress = true;
}

QString objectText(const ReportObject &object)
{
    switch (object.kind) {
    case ReportObject::Kind::Text:
        return object.text;
    case ReportObject::Kind::Field:
        // Only a literal has a row-independent text; field and code-map formulas give "" here.
        return object.formula.kind == ReportFormula::Kind::Literal ? object.formula.text(QVariant()) : QString();
    default:
        return {};
    }
}

RtfLayout wordRtfLayout(const ReportLayout &layout, const QByteArray &picture)
{
    RtfLayout out;
    int y = 0;
    for (const ReportSection &s : layout.sections) {
        // Only sections whose names start with ReportHeader feed the head. y adds the heights of
        // those not suppressed, so each section's objects sit below the previous section's.
        if (!s.name.startsWith(QLatin1String("ReportHeader")))
            continue;
        if (s.suppress)
            continue;
        QList<const ReportObject *> shown;
        for (const ReportObject &o : s.objects)
            if (!o.suppress && o.kind != ReportObject::Kind::Line)
                shown << &o;
        // Objects are ordered by top, then by left. The sort is stable, so equal places keep their
        // layout order, which puts a label and its field next to each other.
        std::stable_sort(shown.begin(), shown.end(), [](const ReportObject *a, const ReportObject *b) {
            return a->top != b->top ? a->top < b->top : a->left < b->left;
        });
        for (const ReportObject *o : shown) {
            RtfHeadItem item;
            item.left = o->left;
            item.top = y + o->top;
            if (o->kind == ReportObject::Kind::Picture) {
                // Without picture bytes the picture object gives no item at all.
                if (picture.isEmpty())
                    continue;
                item.width = item.height = std::min(o->width, o->height);
                item.png = picture;
                out.head << item;
                continue;
            }
            item.width = o->width;
            item.height = o->height;
            item.text = objectText(*o);
            RtfHeadItem *last = out.head.isEmpty() ? nullptr : &out.head.last();
            // Merging happens only with the immediately preceding text item at exactly the same
            // left and top. Example: label "Project" and field "42" become "Project 42" with the
            // larger width and height. An empty second text leaves the first as it was.
            if (last && last->png.isEmpty() && last->left == item.left && last->top == item.top) {
                // A label with its field at the same place.
                if (!item.text.isEmpty())
                    last->text += (last->text.isEmpty() ? QString() : QStringLiteral(" ")) + item.text;
                last->width = std::max(last->width, item.width);
                last->height = std::max(last->height, item.height);
                continue;
            }
            out.head << item;
        }
        y += s.height;
    }
    out.columns = wordTableColumns(layout);
    // rowHeight becomes the maximum of its starting value and every shown field's height, which is
    // 200 after applyWordLayout.
    for (int k = 1; k <= 7; ++k)
        if (const ReportObject *f = layout.find(QStringLiteral("F%1").arg(k)); f && !f->suppress)
            out.rowHeight = std::max(out.rowHeight, f->height);
    return out;
}

}  // namespace kape::reports

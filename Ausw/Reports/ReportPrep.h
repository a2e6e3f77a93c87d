// The preparation a fresh report layout gets before each preview, print or
// export: the heads and labels in the program's language, the access mode
// and status texts, the open project's number and name, and the changes the
// data exports make. Column removal is setReportColumns (ReportLayout.h).
//
// Texts may hold "|": it breaks the text into lines (a CR between the parts).
// Every text comes from the text function given (fGetText in the program),
// so the steps run without a language database in tests.
#pragma once

#include "Ausw/Reports/ReportLayout.h"

#include <functional>

namespace kape::reports {

using ReportTextSource = std::function<QString(qint32)>;

// The text with each "|" turned into a CR line break.
QString fPipeToLines(const QString &text);
// The text as a literal formula: its parts between the "|" (an empty text:
// one empty part), shown joined by CR line breaks.
ReportFormula fPipeToFormula(const QString &text);

// Heads TS1-TS7 (texts 4700-4706), labels TInfo1 (4709), TInfo2 (4710),
// TProjNr (4707), TProjName (4708); the status formula of F7 (1: 4715,
// 2: 4716, 4: 4717, 8: 4718, anything else or no status: empty) and the
// access mode formula of F2 (0: 4720, 1: 4721, 2: 4722, 4: 4723, anything
// else: empty). Objects the layout lacks are passed over.
void uSetReportTexts(ReportLayout &layout, const ReportTextSource &text);

// FProjNr and FProjName show the open project's number and name as they
// stand (a "|" or a quote in them is no markup). A number or name without a
// value (NULL) shows as empty text.
void uSetProjektFormulas(ReportLayout &layout, const QVariant &projektNr, const QVariant &projektName);

// What the CSV export changes: page header and the header part the data
// exports suppress are suppressed, the date column shows time, blank, date.
void applyCsvChanges(ReportLayout &layout);
// What the Excel export changes: the header part is suppressed.
void applyXlsChanges(ReportLayout &layout);

// The text an object shows: a text object's text, a field's formula for a
// row without values (literals only). "" for other objects.
QString objectText(const ReportObject &object);

// The Word file's page geometry from the layout as applyWordLayout left it:
// the placed head, the table columns (wordTableColumns) and the rows' height
// (the tallest shown column field). The head holds the shown pictures, texts
// and fields of the report header sections, each at its left and at its top
// counted from the head's top (the sections one below the other); a text and
// a field at the same place are one item, "text field". A picture is
// `picture` (PNG; empty: the head has none) in a square of the object's
// smaller side, as the preview draws it.
RtfLayout wordRtfLayout(const ReportLayout &layout, const QByteArray &picture);

}  // namespace kape::reports

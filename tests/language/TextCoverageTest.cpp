// Every text number the code uses exists in its program's table with all six
// languages, and the texts stored into data keep their limits. The numbers
// come from lang/used-ids.txt and from a scan of the sources (the rules are in
// that file).
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

namespace {

const QString kD = QStringLiteral("Dazuduvivu");
const QString kV = QStringLiteral("Vazarurerererod");
// Source root from the build definition. Both used-ids.txt and the scanned directories are found
// relative to it.
const QString kSource = QStringLiteral(KAPE_SOURCE_DIR);

// Uses keeps only the first place a number was seen, because emplace never overwrites. Since
// readUsedIds runs before scanSources, used-ids.txt lines take precedence over source locations.
struct Use {
    QString where;  // file:line or used-ids.txt:line
};
using Uses = std::map<QString, std::map<qint32, Use>>;  // table -> number -> first use

// A length cap from a "limit" line, checked against every language column of that text in UTF-16
// code units.
struct Limit {
    QString table;
    qint32 nr;
    int max;
    QString where;
};

// Everything gathered about used numbers. Format errors are collected rather than asserted, so one
// run reports them all.
struct UsedIds {
    Uses uses;
    std::vector<Limit> limits;
    QMap<QString, QString> fileTables;  // relative path -> table
    QStringList errors;
};

// Line forms: blank or "#" lines skipped, "limit TABLE NR MAX", "file PATH TABLE", and "TABLE N"
// or "TABLE N-M". For example, "Vazarurerererod 100-102" records 100, 101 and 102.
UsedIds readUsedIds()
{
    UsedIds r;
    QFile f(kSource + QStringLiteral("/lang/used-ids.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        r.errors << QStringLiteral("lang/used-ids.txt missing");
        return r;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // trimmed() also drops the "\r" left by CRLF files after splitting at "\n".
        const QString line = lines[i].trimmed();
        const QString where = QStringLiteral("used-ids.txt:%1").arg(i + 1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The line is trimmed and non-empty, so w[0] always exists. The size checks before each
        // later index guard the rest.
        const QStringList w = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (w[0] == QLatin1String("limit")) {
            bool ok1 = false, ok2 = false;
            if (w.size() < 4 || (w[1] != kD && w[1] != kV)) {
                r.errors << where + QStringLiteral(": bad limit line");
                continue;
            }
            const int nr = w[2].toInt(&ok1);
            const int max = w[3].toInt(&ok2);
            if (!ok1 || !ok2)
                r.errors << where + QStringLiteral(": bad limit line");
            else {
                r.limits.push_back({w[1], nr, max, where});
                // A limit also counts as a use, so a capped text must exist in its table as well.
                r.uses[w[1]].emplace(nr, Use{where});
            }
            continue;
        }
        // Pins one source file, keyed by its path relative to the source root, to a single table
        // instead of its directory's defaults.
        if (w[0] == QLatin1String("file")) {
            if (w.size() < 3 || (w[2] != kD && w[2] != kV))
                r.errors << where + QStringLiteral(": bad file line");
            else
                r.fileTables[w[1]] = w[2];
            continue;
        }
        if ((w[0] != kD && w[0] != kV) || w.size() < 2) {
            r.errors << where + QStringLiteral(": unknown table or missing number");
            continue;
        }
        // Digits only, so negative numbers are refused here.
        static const QRegularExpression range(QStringLiteral("^(\\d+)(?:-(\\d+))?$"));
        const auto m = range.match(w[1]);
        if (!m.hasMatch()) {
            r.errors << where + QStringLiteral(": bad number ") + w[1];
            continue;
        }
        const qint32 first = m.captured(1).toInt();
        const qint32 last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        // Reversed ranges fail, and so do spans over 1000. For example, 10-1011 spans 1001 and is
        // reported.
        if (last < first || last - first > 1000) {
            r.errors << where + QStringLiteral(": bad range");
            continue;
        }
        for (qint32 n = first; n <= last; ++n)
            r.uses[w[0]].emplace(n, Use{where});
    }
    return r;
}

// The top-level arguments of a call whose "(" is at `open`; stops at the
// matching ")".
QStringList callArguments(const QString &src, qsizetype open)
{
    // `open` must index the "(". depth counts parentheses, and a comma splits only at depth 1. For
    // example, f(a, g(b,c)) yields "a" and "g(b,c)".
    QStringList args;
    QString cur;
    int depth = 0;
    for (qsizetype i = open; i < src.size(); ++i) {
        const QChar c = src[i];
        // The literal is copied whole, and an escaped quote does not end it. Commas and
        // parentheses inside quotes therefore never split or close the call.
        if (c == u'"') {
            // A string literal, escapes kept.
            cur += c;
            for (++i; i < src.size(); ++i) {
                cur += src[i];
                if (src[i] == u'\\' && i + 1 < src.size()) {
                    cur += src[++i];
                    continue;
                }
                if (src[i] == u'"')
                    break;
            }
            continue;
        }
        if (c == u'(') {
            // The outermost "(" is not part of any argument; nested ones are kept.
            if (depth++ > 0)
                cur += c;
            continue;
        }
        if (c == u')') {
            if (--depth == 0) {
                args << cur.trimmed();
                return args;
            }
            cur += c;
            continue;
        }
        if (c == u',' && depth == 1) {
            args << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Reached only when the closing ")" never comes. The caller then sees no arguments and takes
    // no numbers.
    return {};
}

// The numbers of a literal argument: a leading string literal (possibly
// wrapped in QStringLiteral(...) / QString(...), possibly followed by "+ more")
// split at commas, or a number.
QList<qint32> literalNumbers(const QString &arg)
{
    QList<qint32> out;
    // Optional wrapper name, optional "(", optional u prefix, then the text up to the next quote.
    // The pieces are split at commas and non-numbers are dropped. For example, "50610, %" gives
    // only 50610.
    static const QRegularExpression str(
        QStringLiteral("^(?:QStringLiteral|QString|QLatin1String|QString::fromLatin1|QString::fromUtf8)?\\s*\\(?\\s*u?\"([^\"]*)\""));
    static const QRegularExpression num(QStringLiteral("^\\d+$"));
    const auto m = str.match(arg);
    if (m.hasMatch()) {
        for (const QString &item : m.captured(1).split(u',')) {
            bool ok = false;
            const qint32 n = item.trimmed().toInt(&ok);
            if (ok)
                out << n;
        }
    } else if (num.match(arg).hasMatch()) {
        out << arg.toInt();
    }
    return out;
}

void scanSources(UsedIds &r)
{
    const std::vector<std::pair<QString, QStringList>> dirs = {
        {QStringLiteral("logger"), {kV}},
        {QStringLiteral("Ausw"), {kD}},
        {QStringLiteral("shared"), {kD, kV}},
        {QStringLiteral("platform"), {kD, kV}},
    };
    // Counts only a literal first argument directly followed by "," or ")". A variable number is
    // invisible here and must be listed in used-ids.txt.
    static const QRegularExpression getText(QStringLiteral("\\bfGetText\\s*\\(\\s*(\\d+)\\s*[,)]"));
    static const QRegularExpression msgBox(QStringLiteral("\\bfMsgBox\\s*\\("));
    // Matches a "tag" key whose value is a number, possibly wrapped in QVariant( and
    // QStringLiteral( or QString(, and possibly quoted.
    static const QRegularExpression tag(QStringLiteral(
        "\"tag\"\\s*,\\s*(?:QVariant\\s*\\(\\s*)?(?:QStringLiteral\\s*\\(\\s*|QString\\s*\\(\\s*)?\"?\\s*(\\d+)"));
    static const QRegularExpression marker(QStringLiteral("lang:\\s*(Dazuduvivu|Vazarurerererod)"));
    for (const auto &[dir, tables] : dirs) {
        QDirIterator it(kSource + u'/' + dir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Path relative to the source root, for example "shared/x.cpp". It must match the form
            // used by file lines.
            const QString rel = path.mid(kSource.size() + 1);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString src = QString::fromUtf8(f.readAll());
            const QStringList fileTables =
                r.fileTables.contains(rel) ? QStringList{r.fileTables.value(rel)} : tables;
            // Line number is the count of newlines before pos, plus one.
            auto lineAt = [&](qsizetype pos) { return src.left(pos).count(u'\n') + 1; };
            auto lineText = [&](qsizetype pos) {
                // With no newline before pos, lastIndexOf returns -1 and b becomes 0, the start of
                // the file.
                const qsizetype b = src.lastIndexOf(u'\n', pos) + 1;
                qsizetype e = src.indexOf(u'\n', pos);
                if (e < 0)
                    e = src.size();
                return src.mid(b, e - b);
            };
            auto add = [&](qint32 n, qsizetype pos) {
                const auto mk = marker.match(lineText(pos));
                const QStringList use = mk.hasMatch() ? QStringList{mk.captured(1)} : fileTables;
                for (const QString &t : use)
                    r.uses[t].emplace(n, Use{QStringLiteral("%1:%2").arg(rel).arg(lineAt(pos))});
            };
            for (auto m = getText.globalMatch(src); m.hasNext();) {
                const auto x = m.next();
                add(x.captured(1).toInt(), x.capturedStart());
            }
            for (auto m = tag.globalMatch(src); m.hasNext();) {
                const auto x = m.next();
                add(x.captured(1).toInt(), x.capturedStart());
            }
            for (auto m = msgBox.globalMatch(src); m.hasNext();) {
                const auto x = m.next();
                // capturedEnd() - 1 is the "(" that ends the fMsgBox match.
                const QStringList args = callArguments(src, x.capturedEnd() - 1);
                // Only the first and third arguments are read for numbers. The second argument is
                // skipped.
                if (args.size() >= 1) {
                    for (qint32 n : literalNumbers(args[0]))
                        add(n, x.capturedStart());
                }
                if (args.size() >= 3) {
                    for (qint32 n : literalNumbers(args[2]))
                        add(n, x.capturedStart());
                }
            }
        }
    }
}

// table -> number -> six texts
std::map<QString, std::map<qint32, QStringList>> readDatabase(QStringList *errors)
{
    std::map<QString, std::map<qint32, QStringList>> out;
    const QString conn = QStringLiteral("coverage");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // Reads the staged build output read-only, so the test never alters the database.
        db.setDatabaseName(QStringLiteral(KAPE_STAGE_DIR "/share/KAPE_Lng.mdb"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *errors << QStringLiteral("language database not built");
        } else {
            for (const QString &t : {kD, kV}) {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(t))) {
                    *errors << QStringLiteral("table %1 missing").arg(t);
                    continue;
                }
                // A wrong column count is reported, but the rows are still read.
                if (q.record().count() != 7)
                    *errors << QStringLiteral("table %1 has %2 columns, expected 7").arg(t).arg(q.record().count());
                while (q.next()) {
                    QStringList texts;
                    // Column 0 is the ID. NULL texts become empty strings, so they are reported as
                    // missing text later.
                    for (int c = 1; c < q.record().count(); ++c)
                        texts << (q.value(c).isNull() ? QString() : q.value(c).toString());
                    out[t][q.value(0).toInt()] = texts;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return out;
}

TEST(TextCoverage, EveryUsedNumberHasSixTexts)
{
    UsedIds used = readUsedIds();
    scanSources(used);
    for (const QString &e : used.errors)
        ADD_FAILURE() << qPrintable(e);
    QStringList dbErrors;
    const auto texts = readDatabase(&dbErrors);
    for (const QString &e : dbErrors)
        ADD_FAILURE() << qPrintable(e);
    // Stops only after every error has been printed. Past this point both tables exist, so
    // texts.at(table) cannot throw.
    ASSERT_TRUE(dbErrors.isEmpty());

    int checked = 0;
    for (const auto &[table, numbers] : used.uses) {
        const auto &rows = texts.at(table);
        for (const auto &[nr, use] : numbers) {
            ++checked;
            const auto it = rows.find(nr);
            if (it == rows.end()) {
                ADD_FAILURE() << "text " << nr << " missing in " << qPrintable(table) << " (used at "
                              << qPrintable(use.where) << ")";
                continue;
            }
            // Whitespace-only text counts as missing.
            for (int c = 0; c < it->second.size(); ++c) {
                if (it->second[c].trimmed().isEmpty())
                    ADD_FAILURE() << "text " << nr << " of " << qPrintable(table) << " has no text in column "
                                  << c + 1 << " (used at " << qPrintable(use.where) << ")";
            }
        }
    }
    // The logging program's numbers and the evaluation program's shared ones.
    EXPECT_GE(used.uses[kV].size(), 200u);
    EXPECT_GE(used.uses[kD].size(), 30u);
    // Lower bounds on the counts catch a scanner or used-ids.txt that silently finds almost
    // nothing.
    EXPECT_GT(checked, 230);

    for (const Limit &l : used.limits) {
        const auto &rows = texts.at(l.table);
        const auto it = rows.find(l.nr);
        if (it == rows.end())
            continue;  // reported above
        // size() counts UTF-16 code units, the same measure the limit uses.
        for (int c = 0; c < it->second.size(); ++c) {
            EXPECT_LE(it->second[c].size(), l.max)
                << "text " << l.nr << " column " << c + 1 << " \"" << qPrintable(it->second[c]) << "\" ("
                << qPrintable(l.where) << ")";
        }
    }
}

// Key and style texts stay the same in every language.
TEST(TextCoverage, KeyTextsAreLanguageIndependent)
{
    QStringList errors;
    const auto texts = readDatabase(&errors);
    ASSERT_TRUE(errors.isEmpty());
    // For each listed number, every language column must equal the first one.
    const std::vector<std::pair<QString, qint32>> keys = {{kV, 2001}, {kV, 1100}, {kD, 1001}};
    for (const auto &[table, nr] : keys) {
        SCOPED_TRACE(nr);
        // at() throws on a missing number, and googletest reports that as a failure of this test.
        const QStringList &t = texts.at(table).at(nr);
        for (const QString &s : t)
            EXPECT_EQ(s, t.first());
    }
    // The help file: German its own, every other language the English one.
    for (const QString &table : {kV, kD}) {
        // Number 100 in both tables. Column 0, the first language column, holds the German file
        // name; the other five hold the English one.
        const QStringList &help = texts.at(table).at(100);
        for (int c = 0; c < help.size(); ++c)
            EXPECT_EQ(help[c], c == 0 ? QStringLiteral("Kape_DE.qch") : QStringLiteral("Kape_EN.qch")) << c;
    }
    EXPECT_EQ(texts.at(kV).at(2001).first(), QStringLiteral("-"));
}

// Each event field has one name per language wherever the evaluation
// program names it: grid heads, the filter dialog's tabs and its condition
// labels, the search dialog's field list, the sort dialog and the report's
// column heads (whose "-|" only breaks the word over two lines). The
// filter's show boxes name it too.
TEST(TextCoverage, EachEventFieldHasOneNamePerLanguage)
{
    QStringList errors;
    const auto texts = readDatabase(&errors);
    ASSERT_TRUE(errors.isEmpty());
    const auto &d = texts.at(kD);
    struct Place {
        const char *where;
        std::array<qint32, 7> nrs;   // InterfaceNr, AccessMode, CodeCardID, User, Von, Date_Time, Status
    };
    // Each row lists the same seven fields in the order noted on nrs. The grid row gives the
    // reference name the others must match.
    const Place places[] = {
        {"grid", {1310, 1311, 1315, 1316, 1317, 1318, 1319}},
        {"filter tab", {2201, 2202, 2203, 2204, 2205, 2206, 2207}},
        {"filter condition", {2252, 2253, 2254, 2255, 2256, 2257, 2258}},
        {"search", {2921, 2922, 2923, 2924, 2925, 2926, 2927}},
        {"sort", {3510, 3511, 3512, 3513, 3514, 3515, 3516}},
        {"report", {4700, 4701, 4702, 4703, 4704, 4705, 4706}},
    };
    const std::array<qint32, 7> showBoxes{2220, 2221, 2222, 2223, 2224, 2225, 2226};
    // lang indexes the six text columns from 0. Messages print lang + 1 to match the column
    // numbers used elsewhere.
    for (int lang = 0; lang < 6; ++lang) {
        for (int f = 0; f < 7; ++f) {
            const QString name = d.at(places[0].nrs[f]).at(lang);
            for (const Place &p : places) {
                QString t = d.at(p.nrs[f]).at(lang);
                // Removing "-|" lets a broken report head such as "Ab-|cd" compare equal to
                // "Abcd".
                t.replace(QStringLiteral("-|"), QString());
                EXPECT_EQ(t.toStdString(), name.toStdString())
                    << p.where << " text " << p.nrs[f] << ", language " << lang + 1;
            }
            // A show box only has to contain the name, ignoring case.
            EXPECT_TRUE(d.at(showBoxes[f]).at(lang).contains(name, Qt::CaseInsensitive))
                << "show box " << showBoxes[f] << ", language " << lang + 1 << ": "
                << d.at(showBoxes[f]).at(lang).toStdString();
        }
    }
}

// The scanner itself: literals in the forms the code uses are found.
TEST(TextCoverage, ScannerFindsLiteralUses)
{
    // One call uses wrapped literals in the first and third arguments. The other uses a bare
    // literal followed by "+ name", a constant as the second argument and a bare number as the
    // third.
    const QString src = QStringLiteral(
        "fMsgBox(QStringLiteral(\"50070,50071\"), 16, QStringLiteral(\"50072\"));\n"
        "fMsgBox(\"50610, %\" + name, vbCritical, 50611);\n");
    QList<qint32> found;
    static const QRegularExpression msgBox(QStringLiteral("\\bfMsgBox\\s*\\("));
    for (auto m = msgBox.globalMatch(src); m.hasNext();) {
        const auto x = m.next();
        const QStringList args = callArguments(src, x.capturedEnd() - 1);
        ASSERT_GE(args.size(), 3);
        found << literalNumbers(args[0]) << literalNumbers(args[2]);
    }
    // The expected order is per call: the first argument's numbers, then the third's.
    EXPECT_EQ(found, (QList<qint32>{50070, 50071, 50072, 50610, 50611}));
}

}  // namespace

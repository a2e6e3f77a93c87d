// mklangdb: builds the language database KAPE_Lng.mdb from the tab-separated
// text sources in lang/.
//
//   mklangdb <output.mdb> <Table1.tsv> [<Table2.tsv> ...]
//
// Each source file becomes one table named after the file (without ".tsv").
// Source format (UTF-8):
//   - lines starting with '#' and empty lines are ignored;
//   - the first other line is the header: "ID" and the language columns,
//     whose names become the column names (they are the languages' display
//     names in the settings dialog); all sources must have the same header;
//   - every further line: the text number and one text per language,
//     separated by tabs; inside a text "\n" is a line break, "\t" a tab and
//     "\\" a backslash.
// A row with the wrong number of columns, a text number that is not a 32-bit
// whole number, a number given twice, or an empty text stops the build with
// the file and line named; nothing is written then.
//
// The database is written to a temporary file beside the output and renamed
// over it only when complete.  It keeps SQLite's ordinary rollback journal:
// the programs only read it.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace {

struct Row {
    qint32 id = 0;
    QStringList texts;
};

struct Source {
    QString table;
    QStringList header;   // "ID" and the language names
    std::vector<Row> rows;
};

QString unescape(const QString &s, bool *ok)
{
    QString out;
    out.reserve(s.size());
    *ok = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i + 1 >= s.size()) {
            *ok = false;
            return {};
        }
        const QChar n = s.at(++i);
        if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'\\')
            out += u'\\';
        else {
            *ok = false;
            return {};
        }
    }
    return out;
}

bool fail(const QString &msg)
{
    std::fprintf(stderr, "mklangdb: %s\n", qPrintable(msg));
    return false;
}

bool readSource(const QString &path, Source &src)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: cannot open: %2").arg(path, f.errorString()));
    src.table = QFileInfo(path).completeBaseName();
    static const QRegularExpression tableName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!tableName.match(src.table).hasMatch())
        return fail(QStringLiteral("%1: the file name is not a valid table name").arg(path));

    const QByteArray data = f.readAll();
    const QString text = QString::fromUtf8(data);
    if (text.toUtf8() != data)
        return fail(QStringLiteral("%1: not valid UTF-8").arg(path));
    const QStringList lines = text.split(u'\n');
    QSet<qint32> seen;
    for (qsizetype ln = 0; ln < lines.size(); ++ln) {
        QString line = lines.at(ln);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString where = QStringLiteral("%1:%2").arg(path).arg(ln + 1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (src.header.isEmpty()) {
            if (fields.size() < 2 || fields.first() != QLatin1String("ID"))
                return fail(where + QStringLiteral(": header must be \"ID\" followed by the language columns"));
            for (qsizetype i = 1; i < fields.size(); ++i) {
                if (fields.at(i).trimmed().isEmpty() || fields.at(i).contains(u'"'))
                    return fail(where + QStringLiteral(": invalid language column name"));
            }
            src.header = fields;
            continue;
        }
        if (fields.size() != src.header.size())
            return fail(where + QStringLiteral(": %1 columns, expected %2")
                                    .arg(fields.size()).arg(src.header.size()));
        bool ok = false;
        const qlonglong id = fields.first().toLongLong(&ok);
        if (!ok || id < INT32_MIN || id > INT32_MAX || fields.first().trimmed() != fields.first())
            return fail(where + QStringLiteral(": text number \"%1\" is not a whole number").arg(fields.first()));
        if (seen.contains(qint32(id)))
            return fail(where + QStringLiteral(": text number %1 given twice").arg(id));
        seen.insert(qint32(id));
        Row row;
        row.id = qint32(id);
        for (qsizetype i = 1; i < fields.size(); ++i) {
            bool escOk = false;
            const QString t = unescape(fields.at(i), &escOk);
            if (!escOk)
                return fail(where + QStringLiteral(": bad escape in column %1").arg(src.header.at(i)));
            if (t.trimmed().isEmpty())
                return fail(where + QStringLiteral(": text %1 has no %2 text").arg(id).arg(src.header.at(i)));
            row.texts << t;
        }
        src.rows.push_back(std::move(row));
    }
    if (src.header.isEmpty())
        return fail(QStringLiteral("%1: no header line").arg(path));
    return true;
}

QString quoteId(const QString &name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

bool writeDatabase(const QString &tmpPath, const std::vector<Source> &sources)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mklangdb"));
        db.setDatabaseName(tmpPath);
        if (!db.open())
            return fail(QStringLiteral("%1: %2").arg(tmpPath, db.lastError().text()));
        QSqlQuery q(db);
        auto exec = [&](const QString &sql) {
            if (!q.exec(sql))
                ok = fail(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
            return ok;
        };
        if (!db.transaction())
            ok = fail(db.lastError().text());
        for (const Source &src : sources) {
            if (!ok)
                break;
            QStringList cols;
            cols << QStringLiteral("ID INTEGER PRIMARY KEY NOT NULL");
            QStringList names;
            names << QStringLiteral("ID");
            for (qsizetype i = 1; i < src.header.size(); ++i) {
                cols << quoteId(src.header.at(i)) + QStringLiteral(" TEXT");
                names << quoteId(src.header.at(i));
            }
            if (!exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteId(src.table), cols.join(QStringLiteral(", ")))))
                break;
            QStringList marks;
            for (qsizetype i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(quoteId(src.table), names.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", "))))) {
                ok = fail(q.lastError().text());
                break;
            }
            for (const Row &row : src.rows) {
                q.addBindValue(row.id);
                for (const QString &t : row.texts)
                    q.addBindValue(t);
                if (!q.exec()) {
                    ok = fail(QStringLiteral("%1 text %2: %3").arg(src.table).arg(row.id).arg(q.lastError().text()));
                    break;
                }
            }
        }
        if (ok && !db.commit())
            ok = fail(db.lastError().text());
        q.finish();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mklangdb"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: mklangdb <output.mdb> <Table.tsv>...\n");
        return 2;
    }
    const QString out = args.first();
    std::vector<Source> sources;
    QSet<QString> tables;
    for (const QString &path : args.mid(1)) {
        Source src;
        if (!readSource(path, src))
            return 1;
        if (!sources.empty() && src.header != sources.front().header) {
            fail(QStringLiteral("%1: header differs from %2's").arg(path, sources.front().table));
            return 1;
        }
        if (tables.contains(src.table.toLower())) {
            fail(QStringLiteral("%1: table %2 given twice").arg(path, src.table));
            return 1;
        }
        tables.insert(src.table.toLower());
        sources.push_back(std::move(src));
    }

    const QString tmp = out + QStringLiteral(".tmp");
    QFile::remove(tmp);
    if (!writeDatabase(tmp, sources)) {
        QFile::remove(tmp);
        return 1;
    }
    QFile::remove(out);
    if (!QFile::rename(tmp, out)) {
        fail(QStringLiteral("cannot rename %1 to %2").arg(tmp, out));
        QFile::remove(tmp);
        return 1;
    }
    return 0;
}

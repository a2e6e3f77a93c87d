/*
 * Translates the user's evaluation filter (an Access-style condition) and sort text into SQLite
 * SQL. tokenize cuts the filter into tokens, Parser builds a Node tree by recursive descent, and
 * any refusal is thrown as Refused and caught only in translateEvaluation. The tree is then
 * rewritten (adjacent month and year tests become one range; OR chains of equalities over one
 * field become IN), and writeSql emits the WHERE text with a ? for each value, checked afterwards
 * against SQLite's limits. The sort text goes through parseSort and effectiveOrder into the key
 * list that orderBy writes.
 */
#include "Ausw/evaluations/EvalQuery.h"

#include "platform/db/SqlFunctions.h"
#include "shared/Language.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace kape::ausw {

namespace {

// One row per field: the name the user writes and the text put into SQL.
struct FieldInfo {
    EvalField field;
    const char *name;
    const char *sql;    // as written into SQLite SQL
};

// fieldSql and evalFieldName index this array by int(EvalField), so its rows must stay in the
// enum's order.
constexpr FieldInfo kFields[] = {
    {EvalField::InterfaceNr, "InterfaceNr", "InterfaceNr"},
    {EvalField::AccessMode, "AccessMode", "AccessMode"},
    {EvalField::CodeCardID, "CodeCardID", "CodeCardID"},
    {EvalField::User, "User", "\"User\""},
    {EvalField::TransAdr, "TransAdr", "TransAdr"},
    {EvalField::Von, "Von", "Von"},
    {EvalField::Date_Time, "Date_Time", "Date_Time"},
    {EvalField::Status, "Status", "Status"},
    {EvalField::Nr, "Nr", "Nr"},
};

QString fieldSql(EvalField f)
{
    return QString::fromLatin1(kFields[int(f)].sql);
}

// These fields are compared only with LIKE and are sorted with the German collation.
bool isTextField(EvalField f)
{
    return f == EvalField::CodeCardID || f == EvalField::User || f == EvalField::Von;
}

// Fields a condition or a sort may name (TransAdr is not one of them).
bool isEvaluationField(EvalField f)
{
    return f != EvalField::TransAdr;
}

// A day as its midnight text, e.g. 2025-06-15 becomes "2025-06-15 00:00:00"; because the stored
// texts have a fixed width, comparing texts orders them as times.
QString dbDay(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

struct Token {
    // Number carries an Integer's value, text an identifier's name, a quoted text's content or an
    // operator; pos is the token's character index, reported in refusals.
    enum Kind { End, Ident, Integer, String, DqString, LParen, RParen, Comma, Op } kind = End;
    QString text;      // identifier / unquoted string / operator
    qint64 number = 0;
    int pos = 0;
};

// The exception that carries a refusal out of the tokenizer or parser; translateEvaluation catches
// it.
struct Refused {
    EvalRefusal r;
};

// A refusal's reason: its text number and the English text used when the
// language database has none, with up to two values put in.
struct Reason {
    int nr;
    const char *english;
    QStringList args;
};

// Only the first two values are put in; any further ones are ignored.
QString fillReason(const QString &text, const QStringList &args)
{
    switch (args.size()) {
    case 0: return text;
    case 1: return text.arg(args[0]);
    default: return text.arg(args[0], args[1]);
    }
}

// The English reason is filled in now, while the text number and values are kept so that
// describe() can build the translated text later.
[[noreturn]] void refuse(const Reason &why, int pos)
{
    EvalRefusal r;
    r.reason = fillReason(QString::fromUtf8(why.english), why.args);
    r.position = pos;
    r.textNr = why.nr;
    r.args = why.args;
    throw Refused{r};
}

// The list always ends with an End token placed at the text's length, so the parser reading past
// the last real token finds End instead of running off the list.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            t.kind = Token::Ident;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'[') {
            const int close = s.indexOf(u']', i + 1);
            if (close < 0)
                refuse(Reason{5553, "a field name in [ ] is not closed", {}}, i);
            t.kind = Token::Ident;
            t.text = s.mid(i + 1, close - i - 1);
            if (t.text.isEmpty() || t.text.contains(u'['))
                refuse(Reason{5554, "an empty or broken field name in [ ]", {}}, i);
            i = close + 1;
        } else if (c.isDigit() || (c == u'-' && i + 1 < n && s[i + 1].isDigit())) {
            int j = i + 1;
            while (j < n && s[j].isDigit())
                ++j;
            // "1.5" or "12abc" is refused as a whole, not split into a number and a following
            // token.
            if (j < n && (s[j].isLetter() || s[j] == u'.' || s[j] == u'_'))
                refuse(Reason{5555, "only whole numbers are understood", {}}, i);
            bool ok = false;
            // toLongLong fails on a value beyond the 64-bit range, which is refused as too large.
            t.number = s.mid(i, j - i).toLongLong(&ok);
            if (!ok)
                refuse(Reason{5556, "the number is too large", {}}, i);
            t.kind = Token::Integer;
            i = j;
        } else if (c == u'\'' || c == u'"') {
            QString text;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                // A doubled quote inside the text stands for one quote character: 'it''s' reads as
                // it's.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += s[j++];
            }
            if (!closed)
                refuse(Reason{5557, "a quoted text is not closed", {}}, i);
            // Single quotes give String, the only kind LIKE patterns and DateValue take; double
            // quotes give DqString, which only DateAdd's unit also accepts.
            t.kind = c == u'\'' ? Token::String : Token::DqString;
            t.text = text;
            i = j;
        } else if (c == u'(') {
            t.kind = Token::LParen;
            ++i;
        } else if (c == u')') {
            t.kind = Token::RParen;
            ++i;
        } else if (c == u',') {
            t.kind = Token::Comma;
            ++i;
        } else if (c == u'=' ) {
            t.kind = Token::Op;
            t.text = QStringLiteral("=");
            ++i;
        } else if (c == u'<' || c == u'>') {
            t.kind = Token::Op;
            // "<=", ">=" and "<>" are read as one operator; anything else after '<' or '>' leaves
            // a one-character operator. "!" and other characters fall to the refusal below.
            if (i + 1 < n && (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>'))) {
                t.text = s.mid(i, 2);
                i += 2;
            } else {
                t.text = QString(c);
                ++i;
            }
        } else {
            refuse(Reason{5558, "the character '%1' is not understood", {QString(c)}}, i);
        }
        out.push_back(t);
    }
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

// Keywords and function names match without regard to case, so "and", "And" and "AND" are the
// same.
bool isWord(const Token &t, const char *word)
{
    return t.kind == Token::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------
// Syntax tree
// ---------------------------------------------------------------------------

struct Node {
    // Each kind uses only some of the members, as marked; And and Or hold their terms in children.
    enum Kind { And, Or, Compare, Like, DateCompare, MonthIs, YearIs, MonthRange, In } kind = Compare;
    std::vector<std::unique_ptr<Node>> children;   // And, Or
    EvalField field = EvalField::Nr;
    QString op;                                     // Compare, DateCompare
    qint64 number = 0;                              // Compare
    bool negated = false;                           // Like
    QString pattern;                                // Like
    QDate day;                                      // DateCompare
    int monthOffset = 0;                            // MonthIs, YearIs, MonthRange
    QVariantList inValues;                          // In: the values as bound
};

class Parser {
public:
    explicit Parser(const QString &text) : m_t(tokenize(text)) {}

    // Text left after a complete condition, e.g. "Nr = 1 Nr = 2", is refused at the first leftover
    // token.
    std::unique_ptr<Node> parseCondition()
    {
        auto n = parseOr();
        if (peek().kind != Token::End)
            refuse(Reason{5578, "unexpected '%1' after the condition", {tokenText(peek())}}, peek().pos);
        return n;
    }

private:
    const Token &peek(int ahead = 0) const
    {
        // Looking past the end gives the End token, which is always last.
        const size_t k = std::min(m_i + size_t(ahead), m_t.size() - 1);
        return m_t[k];
    }
    // The index keeps counting past the end, but reads are clamped to the End token.
    const Token &take() { return m_t[std::min(m_i++, m_t.size() - 1)]; }

    static QString tokenText(const Token &t)
    {
        switch (t.kind) {
        case Token::End: return QStringLiteral("end of text");
        case Token::Integer: return QString::number(t.number);
        case Token::String: return QLatin1Char('\'') + t.text + QLatin1Char('\'');
        case Token::DqString: return QLatin1Char('"') + t.text + QLatin1Char('"');
        case Token::LParen: return QStringLiteral("(");
        case Token::RParen: return QStringLiteral(")");
        case Token::Comma: return QStringLiteral(",");
        default: return t.text;
        }
    }

    void expect(Token::Kind kind, const char *what)
    {
        const Token &t = take();
        if (t.kind != kind)
            refuse(Reason{5559, "expected %1, found '%2'", {QLatin1String(what), tokenText(t)}}, t.pos);
    }
    void expectWord(const char *word)
    {
        const Token &t = take();
        if (!isWord(t, word))
            refuse(Reason{5559, "expected %1, found '%2'", {QLatin1String(word), tokenText(t)}}, t.pos);
    }

    // Each call to parseOr, and so each level of parentheses, counts once; more than 64 levels are
    // refused, which bounds the parser's recursion. The count is undone on return; after a refusal
    // the parser is no longer used.
    void enter()
    {
        if (++m_depth > 64)
            refuse(Reason{5560, "the condition is nested too deeply", {}}, peek().pos);
    }

    std::unique_ptr<Node> parseOr()
    {
        enter();
        auto first = parseAnd();
        if (!isWord(peek(), "OR")) {
            --m_depth;
            return first;
        }
        auto n = std::make_unique<Node>();
        n->kind = Node::Or;
        n->children.push_back(std::move(first));
        while (isWord(peek(), "OR")) {
            take();
            n->children.push_back(parseAnd());
        }
        --m_depth;
        return n;
    }

    // AND binds tighter than OR. An AND term that is itself an AND, e.g. "(A AND B) AND C", is
    // merged into one AND of three terms.
    std::unique_ptr<Node> parseAnd()
    {
        auto first = parseFactor();
        if (!isWord(peek(), "AND"))
            return first;
        auto n = std::make_unique<Node>();
        n->kind = Node::And;
        auto add = [&n](std::unique_ptr<Node> c) {
            if (c->kind == Node::And) {
                for (auto &cc : c->children)
                    n->children.push_back(std::move(cc));
            } else {
                n->children.push_back(std::move(c));
            }
        };
        add(std::move(first));
        while (isWord(peek(), "AND")) {
            take();
            add(parseFactor());
        }
        return n;
    }

    std::unique_ptr<Node> parseFactor()
    {
        const Token &t = peek();
        if (t.kind == Token::LParen) {
            take();
            auto n = parseOr();
            expect(Token::RParen, "')'");
            return n;
        }
        if (t.kind != Token::Ident)
            refuse(Reason{5561, "expected a field name, found '%1'", {tokenText(t)}}, t.pos);
        // Month and Year are functions only when '(' follows; otherwise they go to
        // parseComparison, where field() refuses them as unknown fields.
        if ((isWord(t, "Month") || isWord(t, "Year")) && peek(1).kind == Token::LParen)
            return parseDatePart();
        return parseComparison();
    }

    // TransAdr is a column of the table but is refused here, like any name that is not a field.
    EvalField field(const Token &t)
    {
        EvalField f;
        if (t.kind != Token::Ident || !evalFieldFromName(t.text, &f) || !isEvaluationField(f))
            refuse(Reason{5562, "'%1' is not a field of the evaluation", {tokenText(t)}}, t.pos);
        return f;
    }

    // Date() or DateAdd("m", n, Date()): the month offset from today.
    int parseDay()
    {
        const Token &t = take();
        if (isWord(t, "Date")) {
            expect(Token::LParen, "'('");
            expect(Token::RParen, "')'");
            return 0;
        }
        if (!isWord(t, "DateAdd"))
            refuse(Reason{5563, "expected Date() or DateAdd(\"m\", n, Date()), found '%1'", {tokenText(t)}},
                   t.pos);
        expect(Token::LParen, "'('");
        const Token &unit = take();
        if ((unit.kind != Token::String && unit.kind != Token::DqString)
            || unit.text.compare(QLatin1String("m"), Qt::CaseInsensitive) != 0)
            refuse(Reason{5564, "DateAdd is understood with the month interval \"m\" only", {}}, unit.pos);
        expect(Token::Comma, "','");
        const Token &num = take();
        if (num.kind != Token::Integer || num.number < -12000 || num.number > 12000)
            refuse(Reason{5565, "DateAdd needs a whole number of months", {}}, num.pos);
        expect(Token::Comma, "','");
        expectWord("Date");
        expect(Token::LParen, "'('");
        expect(Token::RParen, "')'");
        expect(Token::RParen, "')'");
        return int(num.number);
    }

    // Accepts only Month(Date_Time) = Month(day) or Year(Date_Time) = Year(day), the right-hand
    // function matching the left; e.g. Year(Date_Time) = Year(DateAdd("m", -12, Date())) gives
    // YearIs with offset -12.
    std::unique_ptr<Node> parseDatePart()
    {
        const Token &fn = take();
        const bool month = isWord(fn, "Month");
        expect(Token::LParen, "'('");
        const Token &f = take();
        if (field(f) != EvalField::Date_Time)
            refuse(Reason{5566, "%1() is understood on Date_Time only", {fn.text}}, f.pos);
        expect(Token::RParen, "')'");
        const Token &op = take();
        if (op.kind != Token::Op || op.text != QLatin1String("="))
            refuse(Reason{5567, "%1(Date_Time) is compared with = only", {fn.text}}, op.pos);
        expectWord(month ? "Month" : "Year");
        expect(Token::LParen, "'('");
        auto n = std::make_unique<Node>();
        n->kind = month ? Node::MonthIs : Node::YearIs;
        n->monthOffset = parseDay();
        expect(Token::RParen, "')'");
        return n;
    }

    std::unique_ptr<Node> parseComparison()
    {
        const Token &ft = take();
        const EvalField f = field(ft);
        auto n = std::make_unique<Node>();
        n->field = f;
        // Text fields take only LIKE or NOT LIKE followed by a single-quoted pattern.
        if (isTextField(f)) {
            n->kind = Node::Like;
            const Token &w = take();
            if (isWord(w, "NOT")) {
                n->negated = true;
                expectWord("LIKE");
            } else if (!isWord(w, "LIKE")) {
                refuse(Reason{5568, "%1 is compared with LIKE or NOT LIKE only", {evalFieldName(f)}}, w.pos);
            }
            const Token &p = take();
            if (p.kind != Token::String)
                refuse(Reason{5569, "LIKE needs a pattern in single quotes, found '%1'", {tokenText(p)}}, p.pos);
            n->pattern = p.text;
            return n;
        }
        const Token &op = take();
        if (op.kind != Token::Op)
            refuse(Reason{5570, "expected a comparison after %1, found '%2'", {evalFieldName(f), tokenText(op)}},
                   op.pos);
        n->op = op.text;
        // Date_Time takes any operator against DateValue('yyyy-MM-dd'), and that day is compared
        // as its midnight text, so "Date_Time > DateValue('2025-06-15')" also matches later times
        // on the 15th.
        if (f == EvalField::Date_Time) {
            n->kind = Node::DateCompare;
            expectWord("DateValue");
            expect(Token::LParen, "'('");
            const Token &d = take();
            if (d.kind != Token::String)
                refuse(Reason{5571, "DateValue needs a date in single quotes", {}}, d.pos);
            // The parse is strict: '2025-6-15' or '2025-02-30' is not a valid date and is refused.
            n->day = QDate::fromString(d.text, QStringLiteral("yyyy-MM-dd"));
            if (!n->day.isValid())
                refuse(Reason{5572, "the date '%1' is not a date yyyy-MM-dd", {d.text}}, d.pos);
            expect(Token::RParen, "')'");
            return n;
        }
        // A number field.
        n->kind = Node::Compare;
        // Every other field is a number field and takes a whole number after its operator.
        const Token &v = take();
        if (v.kind != Token::Integer)
            refuse(Reason{5573, "%1 is compared with a whole number, found '%2'", {evalFieldName(f), tokenText(v)}},
                   v.pos);
        n->number = v.number;
        return n;
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
};

// Month(...) = Month(d) AND Year(...) = Year(d) side by side in one AND:
// one month range.
void joinMonthRanges(Node &n)
{
    for (auto &c : n.children)
        joinMonthRanges(*c);
    if (n.kind != Node::And)
        return;
    auto &ch = n.children;
    for (size_t i = 0; i + 1 < ch.size(); ++i) {
        Node &a = *ch[i];
        Node &b = *ch[i + 1];
        const bool pair = ((a.kind == Node::MonthIs && b.kind == Node::YearIs)
                           || (a.kind == Node::YearIs && b.kind == Node::MonthIs))
            && a.monthOffset == b.monthOffset;
        if (pair) {
            a.kind = Node::MonthRange;
            ch.erase(ch.begin() + long(i) + 1);
        }
    }
}

bool isEquality(const Node &n)
{
    return (n.kind == Node::Compare || n.kind == Node::DateCompare) && n.op == QLatin1String("=");
}

// An equality's value in the form it is bound: a midnight text for a date, otherwise the number.
QVariant equalityValue(const Node &n)
{
    if (n.kind == Node::DateCompare)
        return dbDay(n.day);
    return n.number;
}

// "F = a OR F = b OR ..." over one field: one "F IN (a, b, ...)" in the
// place of the first of them.  ORs nested in ORs are one chain first, so a
// stored chain of any length and any bracketing is one flat list of bound
// values: its expression stays shallow and a row is matched by one look-up
// instead of a comparison per term.  The rows are the same: OR does not
// depend on the order of its terms, and a NULL field matches neither form.
void joinEqualityChains(Node &n)
{
    for (auto &c : n.children)
        joinEqualityChains(*c);
    if (n.kind != Node::Or)
        return;
    std::vector<std::unique_ptr<Node>> flat;
    for (auto &c : n.children) {
        if (c->kind == Node::Or) {
            for (auto &cc : c->children)
                flat.push_back(std::move(cc));
        } else {
            flat.push_back(std::move(c));
        }
    }
    std::vector<std::unique_ptr<Node>> out;
    // For each field, the position in out of the first equality or IN over that field, or -1 when
    // there is none yet. E.g. "Nr = 1 OR Status = 2 OR Nr = 3" gives [Nr IN (1, 3), Status = 2].
    int groupOf[kEvalFieldCount];
    std::fill(std::begin(groupOf), std::end(groupOf), -1);
    for (auto &c : flat) {
        if (!isEquality(*c) && c->kind != Node::In) {
            out.push_back(std::move(c));
            continue;
        }
        int &g = groupOf[int(c->field)];
        if (g < 0) {
            g = int(out.size());
            out.push_back(std::move(c));
            continue;
        }
        Node &group = *out[size_t(g)];
        // The first repeat turns the group into an IN that starts with the group's own value.
        if (group.kind != Node::In) {
            group.inValues = {equalityValue(group)};
            group.kind = Node::In;
        }
        if (c->kind == Node::In)
            group.inValues += c->inValues;
        else
            group.inValues << equalityValue(*c);
    }
    // When all terms fold into one, that term takes the OR node's place, e.g. "Nr = 1 OR Nr = 2"
    // becomes just "Nr IN (1, 2)". It is moved out of the list first, so the assignment does not
    // read from the vector it replaces.
    if (out.size() == 1) {
        std::unique_ptr<Node> only = std::move(out.front());
        n = std::move(*only);
        return;
    }
    n.children = std::move(out);
}

// Starts from the 1st so that moving by months never has to clamp the day: from 2025-03-31 with
// offset -1 the result is 2025-02-01.
QDate firstOfMonth(const QDate &today, int offset)
{
    return QDate(today.year(), today.month(), 1).addMonths(offset);
}

// What SQLite takes: an expression tree at most 1000 deep and at most 32,766
// bound values in one statement.  The reading statements add their own
// terms and values around the condition (the run's bound, the keyset
// condition of up to nine keys), so the condition keeps a margin.
constexpr int kMaxConditionDepth = 800;
constexpr int kMaxConditionValues = 32000;
// SQLite's parser also has a bounded stack: parentheses nested much deeper
// than this overflow it.
constexpr int kMaxConditionParentheses = 32;

// How deep the parentheses of a written condition nest (its values are all
// bound, so it holds no quoted text).
int parenthesesDepth(const QString &sql)
{
    int depth = 0, most = 0;
    for (QChar c : sql) {
        if (c == u'(')
            most = std::max(most, ++depth);
        else if (c == u')')
            --depth;
    }
    return most;
}

// Declared ahead because writeSql and writeJoined call each other.
int writeSql(const Node &n, const QDate &today, QString &sql, QVariantList &values);

// Children [from, to) of an AND or OR as a balanced tree of parenthesised
// halves: a long chain of terms nests log2(n) deep instead of n deep.
int writeJoined(const Node &n, size_t from, size_t to, const QDate &today, QString &sql, QVariantList &values)
{
    if (to - from == 1)
        return writeSql(*n.children[from], today, sql, values);
    const size_t mid = from + (to - from) / 2;
    const QString join = n.kind == Node::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    sql += QLatin1Char('(');
    const int left = writeJoined(n, from, mid, today, sql, values);
    sql += join;
    const int right = writeJoined(n, mid, to, today, sql, values);
    sql += QLatin1Char(')');
    return 1 + std::max(left, right);
}

// Writes the condition; returns the depth of the expression it makes.
int writeSql(const Node &n, const QDate &today, QString &sql, QVariantList &values)
{
    switch (n.kind) {
    case Node::And:
    case Node::Or: {
        return writeJoined(n, 0, n.children.size(), today, sql, values);
    }
    case Node::Compare:
        // The operator is the token's text, so only =, <, >, <=, >= or <> can appear here.
        sql += fieldSql(n.field) + QLatin1Char(' ') + n.op + QStringLiteral(" ?");
        values << n.number;
        return 2;
    case Node::Like:
        // The pattern goes through boundValue, so an empty pattern is bound as an empty, non-null
        // text.
        sql += (n.negated ? QStringLiteral("NOT ") : QString()) + QLatin1String(db::kJetLikeFunction)
            + QLatin1Char('(') + fieldSql(n.field) + QStringLiteral(", ?)");
        values << boundValue(n.pattern);
        return 3;
    case Node::DateCompare:
        sql += QStringLiteral("Date_Time ") + n.op + QStringLiteral(" ?");
        values << dbDay(n.day);
        return 2;
    case Node::MonthRange: {
        // E.g. today 2025-06-15 and offset 0 bind "2025-06-01 00:00:00" and "2025-07-01 00:00:00",
        // a half-open range.
        const QDate first = firstOfMonth(today, n.monthOffset);
        sql += QStringLiteral("(Date_Time >= ? AND Date_Time < ?)");
        values << dbDay(first) << dbDay(first.addMonths(1));
        return 3;
    }
    case Node::YearIs: {
        // E.g. today 2025-06-15 and offset -12 give 2024, so the range runs from 2024-01-01 up to
        // but not including 2025-01-01.
        const int y = firstOfMonth(today, n.monthOffset).year();
        sql += QStringLiteral("(Date_Time >= ? AND Date_Time < ?)");
        values << dbDay(QDate(y, 1, 1)) << dbDay(QDate(y + 1, 1, 1));
        return 3;
    }
    case Node::In: {
        // One ? per value, e.g. three values give "?, ?, ?".
        QString marks = QStringLiteral("?");
        marks.reserve(int(n.inValues.size()) * 3);
        for (qsizetype i = 1; i < n.inValues.size(); ++i)
            marks += QStringLiteral(", ?");
        sql += fieldSql(n.field) + QStringLiteral(" IN (") + marks + QLatin1Char(')');
        values += n.inValues;
        return 2;
    }
    case Node::MonthIs:
        // A Month test without its matching Year test compares characters 6 and 7 of the stored
        // text with the two-digit month, e.g. "06", in any year.
        sql += QStringLiteral("substr(Date_Time, 6, 2) = ?");
        values << QStringLiteral("%1").arg(firstOfMonth(today, n.monthOffset).month(), 2, 10, QLatin1Char('0'));
        return 3;
    }
    return 1;
}

// E.g. "Date_Time DESC, Nr" gives Date_Time descending and Nr ascending. Reading t[i] stays inside
// the list because it ends with End, and the loop stops there or refuses.
std::vector<EvalSortKey> parseSort(const QString &sort)
{
    std::vector<EvalSortKey> keys;
    if (sort.trimmed().isEmpty())
        return keys;
    const std::vector<Token> t = tokenize(sort);
    size_t i = 0;
    while (true) {
        const Token &f = t[i];
        EvalField field;
        if (f.kind != Token::Ident || !evalFieldFromName(f.text, &field) || !isEvaluationField(field))
            refuse(f.kind == Token::Ident ? Reason{5576, "'%1' is not a sort field of the evaluation", {f.text}}
                                          : Reason{5577, "expected a sort field", {}},
                   f.pos);
        ++i;
        EvalSortKey k{field, false};
        if (isWord(t[i], "ASC")) {
            ++i;
        } else if (isWord(t[i], "DESC")) {
            k.descending = true;
            ++i;
        }
        keys.push_back(k);
        if (t[i].kind == Token::End)
            break;
        if (t[i].kind != Token::Comma)
            refuse(Reason{5574, "expected ',' or ASC/DESC after a sort field", {}}, t[i].pos);
        ++i;
    }
    return keys;
}

// The keys that decide the order: first occurrence of each field, up to and
// including Nr, which always ends it.
std::vector<EvalSortKey> effectiveOrder(const std::vector<EvalSortKey> &keys)
{
    std::vector<EvalSortKey> out;
    bool seen[kEvalFieldCount] = {};
    for (const EvalSortKey &k : keys) {
        if (seen[int(k.field)])
            continue;
        seen[int(k.field)] = true;
        out.push_back(k);
        if (k.field == EvalField::Nr)
            return out;
    }
    out.push_back({EvalField::Nr, false});
    return out;
}

} // namespace

QString evalFieldName(EvalField f)
{
    return QString::fromLatin1(kFields[int(f)].name);
}

// The name matches without regard to case; out may be null when only the answer is wanted.
bool evalFieldFromName(const QString &name, EvalField *out)
{
    for (const FieldInfo &fi : kFields) {
        if (name.compare(QLatin1String(fi.name), Qt::CaseInsensitive) == 0) {
            if (out)
                *out = fi.field;
            return true;
        }
    }
    return false;
}

// The columns in kFields' order, with User quoted as in kFields.
QString evalSelectList()
{
    QStringList cols;
    for (const FieldInfo &fi : kFields)
        cols << QString::fromLatin1(fi.sql);
    return cols.join(QStringLiteral(", "));
}

// The position is shown counting from 1. Without a translated text, the English reason already
// carries the "condition: " or "sort: " prefix that translateEvaluation gave it.
QString EvalRefusal::describe() const
{
    // In the program's language where the language database has the texts;
    // the English reason otherwise.
    const QString text = textNr > 0 ? fGetText(textNr) : QString();
    if (text.isEmpty()) {
        if (position < 0)
            return reason;
        return QStringLiteral("%1 (at character %2)").arg(reason).arg(position + 1);
    }
    QString out = fillReason(text, args);
    if (part != None)
        out = fGetText(part == Condition ? 5550 : 5551) + QLatin1Char(' ') + out;
    if (position >= 0)
        out += QLatin1Char(' ') + fGetText(5552).arg(position + 1);
    return out;
}

// Text fields are sorted with the German collation; all others by their stored value.
QString EvalQuery::sortExpression(EvalField f)
{
    if (isTextField(f))
        return fieldSql(f) + QStringLiteral(" COLLATE ") + QLatin1String(db::kGermanCollation);
    return fieldSql(f);
}

// reversed flips every key: with Date_Time descending and Nr ascending, reversed gives "ORDER BY
// Date_Time ASC, Nr DESC".
QString EvalQuery::orderBy(bool reversed) const
{
    QStringList parts;
    for (const EvalSortKey &k : order)
        parts << sortExpression(k.field) + ((k.descending != reversed) ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return QStringLiteral("ORDER BY ") + parts.join(QStringLiteral(", "));
}

// now's date fixes the months that Date() and DateAdd refer to. An empty filter leaves where
// empty. On a refusal, where and values are cleared, ok stays false, and a refused condition also
// leaves the order empty.
EvalQuery translateEvaluation(const QString &filter, const QString &sort, const QDateTime &now)
{
    EvalQuery q;
    try {
        if (!filter.trimmed().isEmpty()) {
            Parser p(filter);
            auto tree = p.parseCondition();
            joinMonthRanges(*tree);
            joinEqualityChains(*tree);
            const int depth = writeSql(*tree, now.date(), q.where, q.values);
            // The limits are checked only after the whole SQL has been written, since the depth
            // and the value count are known only then.
            if (depth > kMaxConditionDepth || q.values.size() > kMaxConditionValues
                || parenthesesDepth(q.where) > kMaxConditionParentheses)
                refuse(Reason{5575, "the condition has too many terms", {}}, -1);
        }
    } catch (const Refused &r) {
        q.refusal = r.r;
        q.refusal.reason = QStringLiteral("condition: ") + q.refusal.reason;
        q.refusal.part = EvalRefusal::Condition;
        q.where.clear();
        q.values.clear();
        return q;
    }
    try {
        q.order = effectiveOrder(parseSort(sort));
    } catch (const Refused &r) {
        q.refusal = r.r;
        q.refusal.reason = QStringLiteral("sort: ") + q.refusal.reason;
        q.refusal.part = EvalRefusal::Sort;
        q.where.clear();
        q.values.clear();
        return q;
    }
    q.ok = true;
    return q;
}

// Uses the current time only because translation needs one; only the refusal is returned.
EvalRefusal checkFilterText(const QString &filter)
{
    const EvalQuery q = translateEvaluation(filter, QString(), QDateTime::currentDateTime());
    return q.ok ? EvalRefusal{} : q.refusal;
}

EvalRefusal checkSortText(const QString &sort)
{
    const EvalQuery q = translateEvaluation(QString(), sort, QDateTime::currentDateTime());
    return q.ok ? EvalRefusal{} : q.refusal;
}

// The reserve makes the string empty but not null (isNull() is false), which keeps it apart from a
// null value.
QString emptyText()
{
    QString s;
    s.reserve(1);
    return s;
}

QVariant boundValue(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return emptyText();
    return v;
}

// The filter and sort are inserted exactly as written, untranslated and with nothing bound.
QString evaluationQueryText(const QString &filter, const QString &sort)
{
    QString s = QStringLiteral("SELECT ") + QStringLiteral(" * ") + QStringLiteral(" FROM StdEval ");
    if (!filter.isEmpty())
        s += QStringLiteral("WHERE ") + filter;
    if (!sort.isEmpty())
        s += QStringLiteral(" ORDER BY ") + sort;
    return s;
}

} // namespace kape::ausw

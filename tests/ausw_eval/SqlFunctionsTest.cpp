// jet_like and the kape_de collation, in C++ and on a real connection.
#include "EvalTestDb.h"
#include "platform/db/SqlFunctions.h"

#include <gtest/gtest.h>

using namespace kape::db;

namespace {

// One row of the LIKE table: the text, a pattern in the syntax these cases use (* any run, ? one
// character, # one digit, [..] a set, [!..] its negation) and whether it must match.
struct LikeCase {
    const char *value;
    const char *pattern;
    bool match;
};

// The C++ test and the SQL test share this table, so both paths must give the same answers. Case
// folding covers umlauts (Müller matches MÜLLER) but never turns ü into u or ß into SS. % and _
// are plain characters, a wildcard inside brackets is literal, and an unclosed [ matches itself.
const LikeCase kLikeCases[] = {
    {"Meier", "Mei*", true},
    {"Meier", "mei*", true},
    {"MEIER", "*eier", true},
    {"Meier", "Me?er", true},
    {"Meyer", "Me?er", true},
    {"Meer", "Me?er", false},
    {"Meier", "*", true},
    {"", "*", true},
    {"", "", true},
    {"x", "", false},
    {"Müller", "MÜLLER", true},
    {"ÄRGER", "ärger", true},
    {"Öl", "öL", true},
    {"Müller", "Muller", false},
    {"Muller", "M[uü]ller", true},
    {"Müller", "M[uü]ller", true},
    {"Straße", "STRASSE", false},
    {"Straße", "straße", true},
    {"A12", "A##", true},
    {"A1x", "A##", false},
    {"b", "[a-c]", true},
    {"B", "[a-c]", true},
    {"d", "[a-c]", false},
    {"d", "[!a-c]", true},
    {"b", "[!a-c]", false},
    {"50%", "50%", true},
    {"500", "50%", false},
    {"a_b", "a_b", true},
    {"axb", "a_b", false},
    {"[x", "[x", true},
    {"[x]", "[[]x]", true},
    {"a*b", "a[*]b", true},
    {"aXb", "a[*]b", false},
    {"a?b", "a[?]b", true},
    {"a#", "a[#]", true},
    {"O'Neill", "O'N*", true},
    {"Anna Maria", "Anna *", true},
    {"Anna Maria", "*a m*", true},
    {"abcabd", "*ab?", true},
    {"abcabd", "a*c", false},
};

TEST(EvalSqlFunctions, JetLikeTable)
{
    // Each case goes straight to jetLike, and the failure message names the pair.
    for (const LikeCase &c : kLikeCases)
        EXPECT_EQ(jetLike(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern)), c.match)
            << c.value << " LIKE " << c.pattern;
}

TEST(EvalSqlFunctions, JetLikeOnTheConnectionAndNull)
{
    evaltest::EventDb e;
    for (const LikeCase &c : kLikeCases) {
        bool ok = false;
        // The function returns 1 or 0. ok is checked first, so a failing statement shows the
        // connection's error instead of a misleading 0.
        const QVariant r = e.db.scalar("SELECT jet_like(?, ?)", {QString::fromUtf8(c.value), QString::fromUtf8(c.pattern)},
                                       &ok);
        ASSERT_TRUE(ok) << e.db.lastError().toStdString();
        EXPECT_EQ(r.toInt(), c.match ? 1 : 0) << c.value << " LIKE " << c.pattern;
    }
    // A NULL value matches neither LIKE nor NOT LIKE.
    EXPECT_EQ(e.db.scalar("SELECT count(*) FROM (SELECT NULL AS u) WHERE jet_like(u, '*')").toInt(), 0);
    // Both counts are 0, so jet_like yields NULL for a NULL value. Had it returned 0, NOT 0 would
    // be true and this count would be 1.
    EXPECT_EQ(e.db.scalar("SELECT count(*) FROM (SELECT NULL AS u) WHERE NOT jet_like(u, '*')").toInt(), 0);
    // A number is read as its text.
    EXPECT_EQ(e.db.scalar("SELECT jet_like(4711, '47*')").toInt(), 1);
}

// An ordered pair and the sign compareGerman must give for it (-1, 0 or 1); the reversed pair must
// give the opposite sign.
struct CollateCase {
    const char *a;
    const char *b;
    int sign;
};

// Case is ignored and umlauts count as their base letter first, so Zebra sorts after äffchen and ß
// counts as ss, putting Straße before Strasser. Only a tie on letters lets the original text
// decide: Äpfel sorts above Apfel but below Apfelx.
const CollateCase kCollateCases[] = {
    {"Müller", "MÜLLER", 0},
    {"ärger", "Ärger", 0},
    {"abc", "ABC", 0},
    {"Muller", "Müller", -1},     // alike as letters: the folded texts decide
    {"Müller", "Mullerx", -1},    // ü as u: "muller" < "mullerx"
    {"Müller", "Mutter", -1},
    {"Äpfel", "Apfel", 1},
    {"Äpfel", "Apfelx", -1},
    {"Äpfel", "Bauer", -1},
    {"Öl", "Ol", 1},
    {"Öl", "Olaf", -1},
    {"Straße", "Strasse", 1},
    {"Straße", "Strasser", -1},
    {"Straße", "Strast", -1},
    {"Zebra", "äffchen", 1},
    {"", "a", -1},
    {"a", "", 1},
    {"", "", 0},
    {"B", "a", 1},
};

TEST(EvalSqlFunctions, CollationTable)
{
    evaltest::EventDb e;
    for (const CollateCase &c : kCollateCases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        const int cpp = compareGerman(a, b);
        // (x > 0) - (x < 0) reduces any result to -1, 0 or 1; for example, -7 gives 0 - 1 = -1.
        EXPECT_EQ((cpp > 0) - (cpp < 0), c.sign) << c.a << " vs " << c.b;
        const int rev = compareGerman(b, a);
        EXPECT_EQ((rev > 0) - (rev < 0), -c.sign) << c.b << " vs " << c.a;
        // The same through SQL.
        const int eq = e.db.scalar("SELECT ? = ? COLLATE kape_de", {a, b}).toInt();
        // The SQL collation must agree with compareGerman: = and < under COLLATE kape_de give 1 or
        // 0 by the same sign.
        const int lt = e.db.scalar("SELECT ? < ? COLLATE kape_de", {a, b}).toInt();
        EXPECT_EQ(eq, c.sign == 0 ? 1 : 0) << c.a << " = " << c.b;
        EXPECT_EQ(lt, c.sign < 0 ? 1 : 0) << c.a << " < " << c.b;
    }
}

TEST(EvalSqlFunctions, OrderByCollation)
{
    evaltest::EventDb e;
    const char *names[] = {"Zander", "Öztürk", "Ostermann", "Müller", "muller", "Mueller", "Maier", "Ärger",
                           "Adam", "Straße", "Strasse", "Stern"};
    for (const char *n : names)
        e.add({1, 1, "1", QString::fromUtf8(n), "PAD 1", "2025-01-01 00:00:00", 1});
    QStringList got;
    // Nr breaks ties between names the collation finds equal, keeping their insertion order.
    // Mueller comes before muller (e before l), and muller before Müller as in the table.
    kape::db::Query q = e.db.query("SELECT \"User\" FROM StdEval ORDER BY \"User\" COLLATE kape_de, Nr");
    while (q.next())
        got << q.value(0).toString();
    const QStringList expected = QString::fromUtf8("Adam|Ärger|Maier|Mueller|muller|Müller|Ostermann|Öztürk|Stern|"
                                                   "Strasse|Straße|Zander")
                                     .split('|');
    EXPECT_EQ(got, expected);
}

TEST(EvalSqlFunctions, RegisteredOnEveryConnection)
{
    evaltest::EventDb e;
    // This second connection on the same file must see the function and the collation too, not
    // only the fixture's connection.
    Database second;
    ASSERT_TRUE(second.open(e.path));
    bool ok = false;
    EXPECT_EQ(second.scalar("SELECT jet_like('Äb', 'ä*')", {}, &ok).toInt(), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(second.scalar("SELECT 'Ä' = 'ä' COLLATE kape_de").toInt(), 1);
}

} // namespace

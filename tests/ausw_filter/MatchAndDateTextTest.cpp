// The compiled wildcard pattern (with and without regard to case) and the
// search's quick date text, the same as the grid's in every language.
#include "tests/ausw_filter/FilterTestRig.h"

#include "Ausw/evaluations/EvalSearch.h"
#include "Ausw/evaluations/EvalText.h"
#include "platform/db/SqlFunctions.h"
#include "shared/DateText.h"

#include <ctime>

using namespace filtertest;

TEST(JetPattern, MatchesAsJetLikeWithOrWithoutCase)
{
    struct Row {
        const char *value, *pattern;
        bool insensitive, sensitive;
    };
    const Row rows[] = {
        {"Code", "*od*", true, true},
        {"Code", "*OD*", true, false},
        {"Müller", "MÜ*", true, false},
        {"Müller", "Mü*", true, true},
        {"[a] Team", "*[*", true, true},       // [ without ] stands for itself
        {"[a] Team", "[[]a*", true, true},
        {"x[a", "*[a", true, true},
        {"Meier", "M?ier", true, true},
        {"Meier", "[LM]eier", true, true},
        {"Meier", "[!M]eier", false, false},
        {"Tür 4", "Tür #", true, true},
        {"Tür x", "Tür #", false, false},
        {"", "*", true, true},
        {"", "", true, true},
        {"a", "", false, false},
        {"50%", "50%", true, true},
        {"5_0", "5?0", true, true},
        {"abc", "a_c", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.value) + " / " + r.pattern);
        const QString v = QString::fromUtf8(r.value), p = QString::fromUtf8(r.pattern);
        EXPECT_EQ(kape::db::JetPattern(p).matches(v), r.insensitive);
        EXPECT_EQ(kape::db::jetLike(v, p), r.insensitive);   // the same rules as jet_like
        EXPECT_EQ(kape::db::JetPattern(p, Qt::CaseSensitive).matches(v), r.sensitive);
    }
    // Copies keep their pattern.
    kape::db::JetPattern a(QStringLiteral("x*")), b(QStringLiteral("y*"));
    b = a;
    kape::db::JetPattern c(b);
    EXPECT_TRUE(c.matches(QStringLiteral("xyz")));
    EXPECT_FALSE(c.matches(QStringLiteral("yz")));
}

TEST(SearchDateText, WritesTheStoredTimeAsTheGridDoes)
{
    const char *stored[] = {"2025-03-05 08:07:09", "2025-12-31 23:59:59", "2024-02-29 00:00:00",
                            "2025-11-01 10:00:00", "2025-02-30 10:00:00", "2025-03-05",
                            "2025-03-05T08:07:09", "", "x"};
    const char *german[] = {"05.03.2025 08:07:09", "31.12.2025 23:59:59", "29.02.2024 00:00:00",
                            "01.11.2025 10:00:00", "2025-02-30 10:00:00", "2025-03-05",
                            "2025-03-05T08:07:09", "", "x"};
    for (int lang = 1; lang <= 6; ++lang) {
        SCOPED_TRACE(lang);
        ausw::AuswEnv env(lang);
        for (size_t i = 0; i < std::size(stored); ++i) {
            const QString v = QString::fromLatin1(stored[i]);
            EXPECT_EQ(s(kape::ausw::searchDateText(v)), s(kape::ausw::fEvalDateText(v))) << stored[i];
            if (lang == 1) {
                EXPECT_EQ(s(kape::ausw::searchDateText(v)), german[i]) << stored[i];
            }
        }
        EXPECT_EQ(s(kape::ausw::searchDateText(QVariant())), "");
    }
}

// The grid's date text is sliced from the stored text: a time in the
// daylight-saving gap or fold shows as stored, with TZ set or not.
TEST(SearchDateText, GapAndFoldTimesStayAsStored)
{
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char *tz : {"Europe/Berlin", "", "America/New_York"}) {
        SCOPED_TRACE(tz);
        if (*tz)
            qputenv("TZ", tz);
        else
            qunsetenv("TZ");
        tzset();
        EXPECT_EQ(s(fStoredDateText(QStringLiteral("2024-03-31 02:30:00"), 1)), "31.03.2024 02:30:00");
        EXPECT_EQ(s(fStoredDateText(QStringLiteral("2024-03-31 02:30:00"), 2)), "31/03/2024 02:30:00");
        EXPECT_EQ(s(fStoredDateText(QStringLiteral("2024-10-27 02:30:00"), 1)), "27.10.2024 02:30:00");
        EXPECT_EQ(s(fStoredTimeDateText(QStringLiteral("2024-03-10 02:30:00"), 2)), "02:30:00 10/03/2024");
        EXPECT_EQ(s(fStoredTimeDateText(QStringLiteral("2024-03-31 24:00:00"), 1)), "2024-03-31 24:00:00");
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

// What the search runs in SQL gives the same answers as the tests in memory:
// the date text function cuts the stored bytes into the same text, and
// jet_like reads UTF-8 (umlauts, ß, texts a star has to retry over) as the
// compiled pattern reads a QString.  The date text is the grid's also for a
// stored text that is no time of day (24:00:00, a minute 60): it stays as
// stored in both.
TEST(SearchDateText, TheSqlFunctionsAgreeWithTheTestsInMemory)
{
    const char *stored[] = {"2025-03-05 08:07:09", "2025-12-31 23:59:59", "2024-02-29 00:00:00",
                            "2025-11-01 10:00:00", "2025-02-30 10:00:00", "2025-13-05 10:00:00",
                            "2025-03-05",          "2025-03-05T08:07:09", "2025-03-05 08:07:0x",
                            "",                    "x",                   "2025-03-05 08:07:09 ",
                            "2025-03-05 24:00:00", "2025-03-05 08:60:09", "2025-03-05 08:07:60",
                            "2025-03-05 08:07:09\xC3\xA4"};
    for (int lang = 1; lang <= 6; ++lang) {
        SCOPED_TRACE(lang);
        ausw::AuswEnv env(lang);
        evaltest::EventDb e;
        ASSERT_TRUE(kape::ausw::registerSearchFunctions(e.db));
        for (const char *v : stored) {
            bool ok = false;
            const QVariant got = e.db.scalar(QStringLiteral("SELECT eval_date_text(?)"),
                                             {QString::fromUtf8(v)}, &ok);
            ASSERT_TRUE(ok) << v;
            EXPECT_EQ(s(got.toString()), s(kape::ausw::searchDateText(QString::fromUtf8(v)))) << v;
            EXPECT_EQ(s(got.toString()), s(kape::ausw::fEvalDateText(QString::fromUtf8(v)))) << v;
        }
        bool ok = false;
        EXPECT_TRUE(e.db.scalar(QStringLiteral("SELECT eval_date_text(NULL)"), {}, &ok).isNull());
    }

    struct Like {
        const char *value, *pattern;
    };
    const Like likes[] = {
        {"Müller, Jürgen", "*ü*ü*"},   {"Müller, Jürgen", "*üü*"},     {"Straße, Öli", "*SSE*"},
        {"Straße, Öli", "*ße, ö*"},    {"ÄÄÄb", "*äb"},                {"ÄÄÄb", "*ä?b"},
        {"äöü", "???"},                {"äöü", "????"},                {"Zoë Brandt", "*ë*"},
        {"aaaa", "*a*a*a*a*a*"},       {"Tür 44", "*#"},               {"Tür x", "*[0-9]"},
        {"日本語テキスト", "*語*"},     {"𝄞 note", "? note"},
        {"Weiß, Hans", "weiß*"},
    };
    evaltest::EventDb e;
    for (const Like &l : likes) {
        const QString v = QString::fromUtf8(l.value), p = QString::fromUtf8(l.pattern);
        bool ok = false;
        const QVariant got = e.db.scalar(QStringLiteral("SELECT jet_like(?, ?)"), {v, p}, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(got.toInt() == 1, kape::db::JetPattern(p).matches(v)) << l.value << " / " << l.pattern;
    }
}

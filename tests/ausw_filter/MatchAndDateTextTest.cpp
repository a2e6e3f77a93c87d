// The compiled wildcard pattern (with and without regard to case) and the
// date texts of the evaluations in the program's languages.
#include "tests/ausw_filter/FilterTestRig.h"

#include "Ausw/evaluations/EvalDateText.h"
#include "platform/db/SqlFunctions.h"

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

TEST(EvalDateText, ProgramLanguageFormsWithFourDigitYears)
{
    struct Row {
        int language;
        const char *format, *date, *stored;
    };
    const Row rows[] = {
        {1, "dd.MM.yyyy", "05.03.2025", "05.03.2025 08:07:09"},
        {2, "dd/MM/yyyy", "05/03/2025", "05/03/2025 08:07:09"},
        {3, "dd/MM/yyyy", "05/03/2025", "05/03/2025 08:07:09"},
        {4, "dd/MM/yyyy", "05/03/2025", "05/03/2025 08:07:09"},
        {5, "dd-MM-yyyy", "05-03-2025", "05-03-2025 08:07:09"},
        {6, "dd.MM.yyyy", "05.03.2025", "05.03.2025 08:07:09"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.language);
        ausw::AuswEnv env(r.language);
        EXPECT_EQ(s(kape::ausw::evalDateFormat()), r.format);
        EXPECT_EQ(s(kape::ausw::evalDateText(QDate(2025, 3, 5))), r.date);
        EXPECT_EQ(s(kape::ausw::evalStoredDateText(QStringLiteral("2025-03-05 08:07:09"))), r.stored);
        EXPECT_EQ(s(kape::ausw::evalDateTimeText(QDateTime(QDate(2025, 3, 5), QTime(8, 7, 9)))), r.stored);
    }
    ausw::AuswEnv env(1);
    // What is not a stored time shows as it stands; NULL as nothing.
    EXPECT_EQ(s(kape::ausw::evalStoredDateText(QStringLiteral("2025-03-05"))), "2025-03-05");
    EXPECT_EQ(s(kape::ausw::evalStoredDateText(QStringLiteral("2025-03-05T08:07:09"))), "2025-03-05T08:07:09");
    EXPECT_EQ(s(kape::ausw::evalStoredDateText(QVariant())), "");
}

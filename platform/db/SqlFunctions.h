// SQL functions and collations of our own, registered on every connection
// that kape::db::Database opens.
//
//   jet_like(value, pattern)
//       1 when `value` matches `pattern` with the wildcards the evaluation
//       conditions use, 0 when not, NULL when either is NULL (so a NULL value
//       matches neither LIKE nor NOT LIKE):
//         *        any run of characters (also none)
//         ?        any one character
//         #        one digit 0-9
//         [a-c]    one character in the list or range; [!a-c] one not in it
//       Everything else stands for itself: % and _ are plain characters, and
//       so is a [ without a closing ].  Letters match without regard to case,
//       umlauts included (Ä matches ä); ä does not match a.
//
//   COLLATE kape_de
//       German dictionary order without regard to case: Ä/ä sorts as a, Ö/ö
//       as o, Ü/ü as u, ß as ss.  Two texts are equal exactly when they are
//       equal ignoring case (Müller = MÜLLER, but Muller < Müller: texts that
//       sort alike are ordered by their case-folded form).
//
// The helpers below are the same rules for C++ callers (tests, finds in
// memory).
#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

namespace kape::db {

inline constexpr const char *kGermanCollation = "kape_de";
inline constexpr const char *kJetLikeFunction = "jet_like";

// Registers jet_like and kape_de on the connection.  False (with *error)
// when the connection is not an open SQLite connection.
bool registerSqlFunctions(const QSqlDatabase &db, QString *error = nullptr);
// The same on a connection of the SQLite C API (the export's row reader).
bool registerSqlFunctions(sqlite3 *handle, QString *error = nullptr);

// jet_like on C++ strings (both non-null).
bool jetLike(const QString &value, const QString &pattern);

// The jet_like pattern compiled once, for matching many values in memory
// (a search over rows).  With Qt::CaseSensitive letters must match exactly;
// the wildcards and the plain [ without ] are the same as jet_like's.
class JetPattern {
public:
    explicit JetPattern(const QString &pattern, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    ~JetPattern();
    JetPattern(const JetPattern &other);
    JetPattern &operator=(const JetPattern &other);
    bool matches(const QString &value) const;

private:
    struct Compiled;
    Compiled *m_compiled;
    Qt::CaseSensitivity m_cs;
};

// kape_de on C++ strings: <0, 0, >0.
int compareGerman(const QString &a, const QString &b);

} // namespace kape::db

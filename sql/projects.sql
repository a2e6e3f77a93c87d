-- Projects database (KAPE_Projekte.mdb): one row per project.
--
-- ProjektID is an AUTOINCREMENT counter: SQLite never hands out the number
-- of a deleted project again, so a project's folder KAPE_<8 hex digits> and
-- its event database can never be mistaken for those of a later project.
--
-- Text fields compare and sort without regard to case (COLLATE NOCASE), as
-- the project list is ordered by ProjektNr, then ProjektName.  The declared
-- sizes are the widths the forms allow; SQLite itself does not cut or refuse
-- longer texts.

CREATE TABLE Projekte (
    ProjektID       INTEGER PRIMARY KEY AUTOINCREMENT,
    ProjektNr       VARCHAR(50) COLLATE NOCASE,
    ProjektName     VARCHAR(50) COLLATE NOCASE,
    "Straße"        VARCHAR(50) COLLATE NOCASE,
    PLZ             VARCHAR(50) COLLATE NOCASE,
    Ort             VARCHAR(50) COLLATE NOCASE,
    Ansprechpartner VARCHAR(50) COLLATE NOCASE,
    Telefon         VARCHAR(50) COLLATE NOCASE
);

CREATE INDEX Projekte_Order ON Projekte (ProjektNr, ProjektName);

-- Project event database template (KAPE_E_Clean.cdb).  Each project's event
-- database KAPE_<H>/KAPE_E_<H>.MDB starts as a copy of this file.
--
-- Stored forms of values:
--   * yes/no fields hold -1 for yes and 0 for no; NULL counts as no.
--   * dates and times are local time as text 'yyyy-MM-dd HH:mm:ss', so they
--     sort and compare as text in time order.
--   * text fields compare without regard to case where names are looked up
--     by the user (COLLATE NOCASE); identifiers (codes, cards, fingerprints,
--     door digits) are digits only.
--   * declared sizes are the widths the forms allow; SQLite does not cut or
--     refuse longer texts, so no access event is ever lost to a long text.

-- Access events, plus one row each time logging starts or stops on an
-- interface.  Start and stop rows: AccessMode 0, CodeCardID the start/stop
-- text, User/TransAdr/Von/Status NULL.
CREATE TABLE StdEval (
    InterfaceNr INTEGER,                -- 1 to 4
    AccessMode  INTEGER,                -- 1 code, 2 card, 4 fingerprint, 0 start/stop
    CodeCardID  VARCHAR(255),           -- the identification as decoded
    "User"      VARCHAR(255),           -- description from Zuordnungen (or the default text)
    TransAdr    INTEGER,                -- bus address of the reading module
    Von         VARCHAR(255),           -- module prefix, door digit and door description
    Date_Time   TEXT,                   -- 'yyyy-MM-dd HH:mm:ss'
    Status      INTEGER,                -- 1, 2, 4 or 8; NULL on start/stop rows
    Nr          INTEGER PRIMARY KEY AUTOINCREMENT   -- running number, never written by the programs
);

CREATE INDEX StdEval_Date_Time ON StdEval (Date_Time);
CREATE INDEX StdEval_InterfaceNr ON StdEval (InterfaceNr);

-- Spool files of the logging program whose rows have been written: the
-- commit that writes a spool file's rows adds its id here, so a file left
-- behind by a crash right after that commit is not written a second time.
-- The logging program creates the table on databases made before it.
CREATE TABLE SpoolsWritten (
    SpoolID     TEXT PRIMARY KEY NOT NULL, -- the id in the spool file's first line
    InterfaceNr INTEGER,                   -- the interface the file belonged to
    Rows        INTEGER,                   -- rows written from it
    Date_Time   TEXT                       -- when, 'yyyy-MM-dd HH:mm:ss'
);

-- Assignments: one row per code (1), card (2), door (3) or fingerprint (4) of
-- an interface.  At most one row per (Identification, InterfaceNr,
-- CodeCardDoor).  DatenHerkunft is a bit set: 1 taken over from the
-- programming software, 2 read out of the access controller.
CREATE TABLE Zuordnungen (
    Identification INTEGER NOT NULL,
    InterfaceNr    INTEGER NOT NULL,
    CodeCardDoor   VARCHAR(20) NOT NULL,
    Beschreibung   VARCHAR(255),
    DatenHerkunft  INTEGER DEFAULT 0,
    CONSTRAINT Zuordnungen_Key UNIQUE (Identification, InterfaceNr, CodeCardDoor)
);

-- Base values: a single row; the field names end in the interface number.
-- ProtoOverInt<n>: yes/no (-1/0, NULL = no); ZUKProjIDInt<n>: project id of
-- the programming software (0 none); LastZUKUpdateInt<n>, LastQXUpdateInt<n>:
-- date and time or NULL.
CREATE TABLE Basiswerte (
    ProtoOverInt1     INTEGER DEFAULT 0,
    ProtoOverInt2     INTEGER DEFAULT 0,
    ProtoOverInt3     INTEGER DEFAULT 0,
    ProtoOverInt4     INTEGER DEFAULT 0,
    ZUKProjIDInt1     INTEGER DEFAULT 0,
    ZUKProjIDInt2     INTEGER DEFAULT 0,
    ZUKProjIDInt3     INTEGER DEFAULT 0,
    ZUKProjIDInt4     INTEGER DEFAULT 0,
    LastZUKUpdateInt1 TEXT,
    LastZUKUpdateInt2 TEXT,
    LastZUKUpdateInt3 TEXT,
    LastZUKUpdateInt4 TEXT,
    LastQXUpdateInt1  TEXT,
    LastQXUpdateInt2  TEXT,
    LastQXUpdateInt3  TEXT,
    LastQXUpdateInt4  TEXT
);

-- User-defined evaluations.  Names compare without regard to case.
CREATE TABLE UserDefEvals (
    LowLevelNumber  INTEGER PRIMARY KEY AUTOINCREMENT,
    UserDefEvalName VARCHAR(50) COLLATE NOCASE,
    "Filter"        TEXT,
    "Sort"          TEXT,
    "Fields"        TEXT
);

-- DG_Door: the door rows of Zuordnungen.  Writing through it touches door
-- rows only: an insert stores a door row (Identification 3, also when it is
-- left out), an insert of another kind is refused; a delete or update
-- reaches the door row with the same interface and door digit and nothing
-- else.
CREATE VIEW DG_Door AS
    SELECT Identification, InterfaceNr, CodeCardDoor, Beschreibung,
           DatenHerkunft AS Datenherkunft
    FROM Zuordnungen
    WHERE Identification = 3;

CREATE TRIGGER DG_Door_Insert INSTEAD OF INSERT ON DG_Door
BEGIN
    SELECT RAISE(ABORT, 'DG_Door holds door rows only (Identification 3)')
        WHERE NEW.Identification IS NOT NULL AND NEW.Identification <> 3;
    INSERT INTO Zuordnungen (Identification, InterfaceNr, CodeCardDoor, Beschreibung, DatenHerkunft)
        VALUES (3, NEW.InterfaceNr, NEW.CodeCardDoor, NEW.Beschreibung,
                COALESCE(NEW.Datenherkunft, 0));
END;

CREATE TRIGGER DG_Door_Delete INSTEAD OF DELETE ON DG_Door
BEGIN
    DELETE FROM Zuordnungen
        WHERE Identification = 3
          AND InterfaceNr = OLD.InterfaceNr
          AND CodeCardDoor = OLD.CodeCardDoor;
END;

CREATE TRIGGER DG_Door_Update INSTEAD OF UPDATE ON DG_Door
BEGIN
    SELECT RAISE(ABORT, 'DG_Door holds door rows only (Identification 3)')
        WHERE NEW.Identification IS NOT 3;
    UPDATE Zuordnungen
        SET InterfaceNr = NEW.InterfaceNr,
            CodeCardDoor = NEW.CodeCardDoor,
            Beschreibung = NEW.Beschreibung,
            DatenHerkunft = NEW.Datenherkunft
        WHERE Identification = 3
          AND InterfaceNr = OLD.InterfaceNr
          AND CodeCardDoor = OLD.CodeCardDoor;
END;

-- DG_AKT_EVAL_USER: events joined with the assignment that describes their
-- identification (same interface, Identification = AccessMode, CodeCardDoor
-- = CodeCardID).  Start and stop rows (AccessMode 0) never join.  Updating
-- User through it rewrites StdEval.User of that event:
--   UPDATE DG_AKT_EVAL_USER SET "User" = Beschreibung
-- Both join views read StdEval in the outer loop (CROSS JOIN keeps that
-- order), so a condition on Nr limits the work to that range of events and
-- each event finds its row through the key of Zuordnungen.
CREATE VIEW DG_AKT_EVAL_USER AS
    SELECT StdEval.Nr AS Nr,
           StdEval."User" AS "User",
           Zuordnungen.Beschreibung AS Beschreibung
    FROM StdEval
    CROSS JOIN Zuordnungen
      ON Zuordnungen.InterfaceNr = StdEval.InterfaceNr
     AND Zuordnungen.Identification = StdEval.AccessMode
     AND Zuordnungen.CodeCardDoor = StdEval.CodeCardID
    WHERE StdEval.AccessMode IN (1, 2, 4);

CREATE TRIGGER DG_AKT_EVAL_USER_Update INSTEAD OF UPDATE OF "User" ON DG_AKT_EVAL_USER
BEGIN
    UPDATE StdEval SET "User" = NEW."User" WHERE Nr = OLD.Nr;
END;

-- DG_AKT_EVAL_TN: events joined with the door row of their module's door:
-- same interface, Identification 3, CodeCardDoor = last digit of the
-- upper-case hexadecimal bus address (modules 1-8, 0x11-0x18, 0xC1-0xC8 are
-- doors 1-8).  Name is the module prefix of the access mode, a blank and the
-- door digit ("PAD 3").  Updating Von through it rewrites StdEval.Von:
--   UPDATE DG_AKT_EVAL_TN SET Von = Name || ' ' || Beschreibung
CREATE VIEW DG_AKT_EVAL_TN AS
    SELECT StdEval.Nr AS Nr,
           StdEval.Von AS Von,
           CASE StdEval.AccessMode WHEN 1 THEN 'PAD' WHEN 2 THEN 'KRV' WHEN 4 THEN 'TWZ' END
               || ' ' || substr(printf('%X', StdEval.TransAdr), -1) AS Name,
           Zuordnungen.Beschreibung AS Beschreibung
    FROM StdEval
    CROSS JOIN Zuordnungen
      ON Zuordnungen.Identification = 3
     AND Zuordnungen.InterfaceNr = StdEval.InterfaceNr
     AND Zuordnungen.CodeCardDoor = substr(printf('%X', StdEval.TransAdr), -1)
    WHERE StdEval.AccessMode IN (1, 2, 4)
      AND StdEval.TransAdr IS NOT NULL;

CREATE TRIGGER DG_AKT_EVAL_TN_Update INSTEAD OF UPDATE OF Von ON DG_AKT_EVAL_TN
BEGIN
    UPDATE StdEval SET Von = NEW.Von WHERE Nr = OLD.Nr;
END;

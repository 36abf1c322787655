-- The database the tables fuzzer edits (scripts/test --fuzz makes it with 4096-byte pages): a
-- table with records of many lengths, one longer than a page (fragments), back versions,
-- deleted records, blobs of levels 0 and 1, a primary key of one level, and descending and
-- expression indexes of two. Small enough to be scanned dozens of times a second under the
-- sanitizers.
CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(60), note VARCHAR(6000),
  b BLOB SUB_TYPE TEXT);
CREATE DESCENDING INDEX t_name ON t (name);
CREATE INDEX t_expr ON t COMPUTED BY (UPPER(name));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE i INTEGER = 0;
  DECLARE r VARCHAR(6000);
BEGIN
  WHILE (i < 300) DO BEGIN
    r = 'short ' || :i;
    IF (MOD(:i, 100) = 0) THEN BEGIN
      -- UUIDs do not compress: a record longer than a page.
      r = '';
      WHILE (CHAR_LENGTH(r) < 5500) DO r = r || UUID_TO_CHAR(GEN_UUID());
    END
    INSERT INTO t VALUES (:i, 'name ' || MOD(:i * 37, 101) || ' ' || LPAD('', MOD(:i, 40), 'x'),
      :r, IIF(MOD(:i, 30) = 0, LPAD('', 9000, 'blob text '), IIF(MOD(:i, 7) = 0, 'small', NULL)));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
UPDATE t SET name = name || ' v2' WHERE MOD(id, 9) = 0;
DELETE FROM t WHERE MOD(id, 11) = 0;
COMMIT;

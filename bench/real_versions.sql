-- The benchmark's database of old versions waiting for collection: a million rows, each
-- updated once after its commit and never read since, so every row keeps its back version
-- (about 100 MB with 8 KiB pages). What the analysis holds to follow record chains grows with
-- these: this is the file that measures it.
SET AUTODDL ON;
CREATE TABLE t (id INTEGER NOT NULL, s VARCHAR(60), n INTEGER);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < 1000000) DO BEGIN
    INSERT INTO t VALUES (:i, 'row ' || :i || ' of the version test', MOD(:i, 1000));
    i = i + 1;
  END
END^
COMMIT^
SET TERM ;^
UPDATE t SET n = n + 1;
COMMIT;

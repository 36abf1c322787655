-- The benchmark's real database: mixed tables, indexes, blobs and deletes, about 1.1 GiB with
-- 8 KiB pages. Rows are generated inside the engine; UUID text keeps them from compressing
-- away.
SET AUTODDL ON;
CREATE TABLE orders (id INTEGER NOT NULL PRIMARY KEY, customer INTEGER, placed TIMESTAMP,
  note VARCHAR(400), status CHAR(12));
CREATE TABLE lines (order_id INTEGER NOT NULL, line_no INTEGER NOT NULL, item VARCHAR(40),
  qty INTEGER, price NUMERIC(12,2), PRIMARY KEY (order_id, line_no));
CREATE TABLE docs (id INTEGER NOT NULL PRIMARY KEY, title VARCHAR(80), body BLOB SUB_TYPE TEXT);
CREATE TABLE tags (tag VARCHAR(40) NOT NULL, doc INTEGER);
CREATE INDEX orders_customer ON orders (customer);
CREATE DESCENDING INDEX orders_placed ON orders (placed);
CREATE INDEX lines_item ON lines (item);
CREATE INDEX tags_tag ON tags (tag);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE i INTEGER = 0;
  DECLARE j INTEGER;
BEGIN
  WHILE (i < 1000000) DO BEGIN
    INSERT INTO orders VALUES (:i, MOD(:i * 7919, 50000), DATEADD(:i SECOND TO TIMESTAMP '2020-01-01'),
      UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) ||
      UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()),
      IIF(MOD(:i, 3) = 0, 'open', 'shipped'));
    j = 0;
    WHILE (j < 3) DO BEGIN
      INSERT INTO lines VALUES (:i, :j, UUID_TO_CHAR(GEN_UUID()), MOD(:i, 17) + 1, :i / 100.0);
      j = j + 1;
    END
    i = i + 1;
  END
END^
COMMIT^
EXECUTE BLOCK AS
  DECLARE i INTEGER = 0;
  DECLARE b BLOB SUB_TYPE TEXT;
  DECLARE k INTEGER;
BEGIN
  WHILE (i < 20000) DO BEGIN
    b = '';
    k = 0;
    WHILE (k < 40 + MOD(:i, 200)) DO BEGIN
      b = b || UUID_TO_CHAR(GEN_UUID());
      k = k + 1;
    END
    INSERT INTO docs VALUES (:i, 'document ' || :i, :b);
    INSERT INTO tags VALUES (UUID_TO_CHAR(GEN_UUID()), :i);
    i = i + 1;
  END
END^
COMMIT^
SET TERM ;^
DELETE FROM orders WHERE MOD(id, 5) = 0;
DELETE FROM lines WHERE MOD(order_id, 7) = 0;
DELETE FROM docs WHERE MOD(id, 4) = 0;
COMMIT;

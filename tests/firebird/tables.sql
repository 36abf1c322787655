-- Tables and indexes of every shape the per-table analysis meets: many small tables, wide and
-- narrow rows, records longer than a page (fragments), deleted rows left to the sweep, a
-- dropped table, and indexes that are unique, descending, on an expression, on a foreign key,
-- and deep enough (long keys) to have three or more levels.
create table narrow (id integer not null primary key, v smallint);
create table wide (id integer not null, payload varchar(3000), label varchar(200));
create unique index wide_id on wide (id);
create descending index wide_label on wide (label);
create index wide_upper on wide computed by (upper(label));
create table big (id integer not null primary key, body varchar(30000));
create table child (id integer not null primary key, narrow_id integer references narrow (id),
  deep varchar(250));
create index child_deep on child (deep);
create table gone (id integer, pad varchar(1000));
create index gone_id on gone (id);
create table t01 (a integer); create table t02 (a integer); create table t03 (a integer);
create table t04 (a integer); create table t05 (a integer); create table t06 (a integer);
create table t07 (a integer); create table t08 (a integer); create table t09 (a integer);
create table t10 (a integer, b varchar(20));
create index t10_b on t10 (b);
commit;

set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < 12000) do begin
    insert into narrow values (:i, mod(:i, 7));
    insert into wide values (:i, rpad('', mod(:i * 31, 3000), uuid_to_char(gen_uuid())),
      iif(mod(:i, 3) = 0, 'same label', uuid_to_char(gen_uuid())));
    -- Keys of 200 bytes or more, distinct from their first bytes: few per page, so the index
    -- grows three or four levels deep even on larger pages.
    insert into child values (:i, mod(:i, 500),
      rpad(uuid_to_char(gen_uuid()), 240, uuid_to_char(gen_uuid())));
    insert into gone values (:i, rpad('', 900, 'gone'));
    i = i + 1;
  end
  i = 0;
  while (i < 60) do begin
    -- Incompressible bodies longer than any page: the record is split into fragments.
    insert into big values (:i, rpad('', 5000 + :i * 400,
      uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid())));
    i = i + 1;
  end
  i = 0;
  while (i < 40) do begin
    insert into t01 values (:i); insert into t02 values (:i); insert into t03 values (:i);
    insert into t05 values (:i); insert into t07 values (:i);
    insert into t10 values (:i, 'b' || mod(:i, 4));
    i = i + 1;
  end
end^
set term ;^
commit;

delete from wide where mod(id, 4) = 1;
delete from big where mod(id, 3) = 0;
delete from narrow where id >= 11000 and not exists (select 1 from child c where c.narrow_id = narrow.id);
commit;
drop table gone;
commit;

-- Records, versions and blobs of every kind the record-level figures meet: blobs of levels 0, 1
-- and 2, records longer than a page (fragments), a table whose format changed between inserts,
-- deleted rows, and a table with blobs that is dropped. Back versions are made afterwards
-- (versions.sql), as no sweep may follow them.
create table docs (id integer not null primary key, note varchar(100), body blob sub_type 1);
create table big (id integer not null primary key, body varchar(32000));
create table shapes (a integer);
create table doomed (id integer, body blob);
create table churn (id integer not null primary key, n integer, label varchar(80));
commit;

set term ^;
execute block as
  declare i integer = 0;
  declare b blob sub_type 1;
begin
  -- Level 0: fits one page; level 1: a list of pages in the blob's header record.
  while (i < 200) do begin
    insert into docs values (:i, 'small', rpad('', mod(:i * 37, 3000) + 1, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
  while (i < 220) do begin
    -- Doubling keeps the engine's temporary blobs few.
    b = rpad('', 4000 + 300 * (i - 200), uuid_to_char(gen_uuid()));
    while (char_length(b) < 60000) do b = b || b;
    insert into docs values (:i, 'medium', :b);
    i = i + 1;
  end
  -- Level 2: more pages than one page can list (page size * page size / 4 bytes and more).
  b = rpad('', 8000, uuid_to_char(gen_uuid()));
  while (char_length(b) < 4300000) do b = b || b;
  insert into docs values (1000, 'large', :b);
  i = 0;
  while (i < 40) do begin
    -- Incompressible bodies longer than a page: the record goes on in fragments.
    insert into big values (:i, rpad('', 5000 + 400 * :i, uuid_to_char(gen_uuid())
      || uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid())));
    i = i + 1;
  end
  i = 0;
  while (i < 300) do begin
    insert into doomed values (:i, rpad('', 2000 + mod(:i, 9) * 1000, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
  i = 0;
  while (i < 2000) do begin
    insert into churn values (:i, 0, rpad('', mod(:i, 50) + 5, 'c'));
    i = i + 1;
  end
end^
set term ;^
commit;

insert into shapes values (1);
alter table shapes add b varchar(10);
commit;
insert into shapes values (2, 'two');
alter table shapes add c bigint;
commit;
insert into shapes values (3, 'three', 3);
alter table shapes drop b;
commit;
insert into shapes values (4, 4);
alter table shapes add d double precision;
commit;
delete from churn where mod(id, 5) = 0;
commit;
drop table doomed;
commit;
-- A computed last field: the tool's format length ends at its descriptor (offset 0).
create table calc (a integer, b computed by (a || ' items'));
commit;
insert into calc (a) values (1);
insert into calc (a) values (2);
insert into calc (a) values (3);
commit;

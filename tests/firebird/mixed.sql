-- A little of everything a census meets: tables with records and indices, blobs stored on the
-- record's page, on blob pages and behind blob pointer pages, a sequence, and deleted rows and
-- a dropped table so that the sweep leaves free pages.
create sequence item_seq;
create table item (
  id integer not null primary key,
  name varchar(80),
  qty integer,
  note blob sub_type text);
create index item_name on item (name);
create descending index item_qty on item (qty);
create table doc (id integer not null primary key, body blob);
create table scratch (id integer, pad varchar(500));
create index scratch_id on scratch (id);
commit;

set term ^;
execute block as
  declare i integer = 0;
  declare b blob;
begin
  while (i < 20000) do begin
    -- Every 50th note runs from a few bytes to 40000, so every page size sees blobs both on
    -- the record's page (level 0) and on pages of their own (level 1).
    insert into item values (next value for item_seq,
      uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()),
      mod(:i * 7919, 1000),
      iif(mod(:i, 50) = 0, rpad('', mod(:i * 37, 40000), 'note '),
          iif(mod(:i, 5) = 0, 'short note', null)));
    insert into scratch values (:i, rpad(uuid_to_char(gen_uuid()), 400, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
  insert into doc values (1, 'tiny');
  insert into doc values (2, rpad('', 30000, 'level one '));
  -- 8 MB: more page numbers than one record holds at 4096 bytes a page, so a level 2 blob.
  b = rpad('', 32000, 'level two ');
  i = 0;
  while (i < 8) do begin
    b = b || b;
    i = i + 1;
  end
  insert into doc values (3, :b);
  insert into doc values (4, rpad('', 20000, 'deleted '));
end^
set term ;^
commit;

delete from item where id between 5000 and 9999;
delete from doc where id = 4;
commit;
drop index scratch_id;
drop table scratch;
commit;

-- Enough pages to run through three files (the test starts them at pages 0, 3000 and 20000) and
-- past a second page inventory page (page 32543 at 4096 bytes a page), which then lies in the
-- third file: records, an index, blobs on pages of their own, and deletes so that the sweep
-- leaves free pages in every file.
create table item (id integer not null primary key, name varchar(60), note blob sub_type text);
create index item_name on item (name);
create table doc (id integer not null primary key, body blob);
commit;

set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < 20000) do begin
    insert into item values (:i, uuid_to_char(gen_uuid()),
      iif(mod(:i, 20) = 0, rpad('', mod(:i * 37, 9000), 'note '), null));
    i = i + 1;
  end
  i = 0;
  while (i < 4200) do begin
    insert into doc values (:i, rpad('', 32000, 'page ' || :i));
    i = i + 1;
  end
end^
set term ;^
commit;

delete from doc where mod(id, 3) = 0;
delete from item where id between 2000 and 3999;
commit;

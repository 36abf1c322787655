-- Grows a database of 4096-byte pages past what one page inventory page covers (32544 pages),
-- with deleted rows on both sides of the second inventory page.
create table filler (id integer not null primary key, pad varchar(1000));
commit;

set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < 100000) do begin
    -- Repeated 36-character strings: record compression only shortens runs of one byte.
    insert into filler values (:i, rpad(uuid_to_char(gen_uuid()), 1000, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
end^
set term ;^
commit;

delete from filler where id between 20000 and 29999 or id between 80000 and 89999;
commit;

-- The sample database Pagelore scans when run without arguments: a small lending library with
-- records, indices, blobs on the record's page and on blob pages of their own, and free pages
-- left by deleted rows and a dropped table.
create sequence book_seq;
create table author (
  id integer not null primary key,
  name varchar(60) not null,
  born date);
create table book (
  id integer not null primary key,
  author_id integer not null references author (id),
  title varchar(120) not null,
  published date,
  summary blob sub_type text,
  cover blob);
create index book_title on book (title);
create descending index book_published on book (published);
create table loan (
  book_id integer not null references book (id),
  reader varchar(40) not null,
  lent timestamp not null,
  returned timestamp);
create index loan_reader on loan (reader);
create table import_batch (line integer, raw varchar(400));
commit;

set term ^;
execute block as
  declare i integer = 0;
  declare book_id integer;
begin
  while (i < 100) do begin
    insert into author values (:i, 'Author ' || :i, dateadd(-(20000 + mod(:i * 97, 15000)) day to date '2000-01-01'));
    i = i + 1;
  end
  i = 0;
  while (i < 1500) do begin
    book_id = next value for book_seq;
    insert into book values (:book_id, mod(:i * 31, 100),
      'Title ' || uuid_to_char(gen_uuid()),
      dateadd(-mod(:i * 13, 20000) day to date '2024-01-01'),
      -- most summaries fit on the record's page, every 60th needs pages of its own
      iif(mod(:i, 60) = 0, rpad('', 9000 + mod(:i, 7) * 2000, 'A long summary. '),
          'A short summary of book ' || :i),
      -- a cover image stand-in for every 150th book
      iif(mod(:i, 150) = 0, rpad('', 30000, uuid_to_char(gen_uuid())), null));
    insert into loan values (:book_id, 'Reader ' || mod(:i * 7, 500),
      dateadd(-mod(:i, 900) day to timestamp '2024-06-01 10:00:00'),
      iif(mod(:i, 3) = 0, null, dateadd(-mod(:i, 900) + 14 day to timestamp '2024-06-01 10:00:00')));
    insert into import_batch values (:i, rpad(uuid_to_char(gen_uuid()), 400, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
end^
set term ;^
commit;

-- Retire the oldest loans and throw away the import table: their pages become free.
delete from loan where returned < timestamp '2022-06-01 00:00:00';
commit;
drop table import_batch;
commit;

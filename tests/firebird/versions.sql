-- Back versions: each autonomous transaction commits an update while the block's own
-- transaction, older, stays open and keeps every older version needed; no sweep follows.
set term ^;
execute block as
  declare k integer = 0;
begin
  while (k < 12) do begin
    in autonomous transaction do
    begin
      update churn set n = n + 1, label = label || 'x' where id < 300;
      update docs set note = note || 'v' where id < 40 or id >= 200;
    end
    k = k + 1;
  end
  in autonomous transaction do
    delete from churn where id between 1000 and 1100;
end^
set term ;^
commit;

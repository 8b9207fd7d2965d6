{ Title: Delete a record and bring it back }
{$MODE TP}
{ Example 7. kf_delete marks the current record deleted and takes it out
  of every index; its block stays in the file, so kf_undelete can bring it
  back while no other record has taken its keys. Works on PEOPLE.fil
  (made by example 1) and leaves the same people in it. }
program DeleteAndRestore;

uses Strings, Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;
  { A walk in file order meets every kind of record, so its buffer must
    hold the longest record of the file. }
  TAnyRecord = record
    case Integer of
      0: (Person: TPerson);
      1: (Bytes: array[0..511] of Char);
  end;

var
  F: Integer;
  R: TAnyRecord;

procedure Counts;
begin
  { Selector 1 counts the records not deleted, -1 the deleted ones. }
  WriteLn('Records: ', kf_count_records(F, 1), ' live, ',
    kf_count_records(F, -1), ' deleted');
end;

procedure FindName;
begin
  if kf_find(F, R, 'BROWN, DAVID', nil) > 0 then
    WriteLn('Find BROWN, DAVID: member ', R.Person.Member)
  else
    WriteLn('Find BROWN, DAVID: error ', kf_error);
end;

{ A deleted record is in no index: walk the file to make it current
  again. The walk gives a deleted record's length negated. }
function FindDeleted(const Member: String): Boolean;
var
  N: Integer;
begin
  FindDeleted := False;
  N := kf_first_physical(F, R);
  while N <> 0 do
  begin
    if (N < 0) and ((handle_record(F)^.status and KF_STATUS_UNKEYED) = 0)
      and (StrPas(R.Person.Member) = Member) then
    begin
      FindDeleted := True;
      Exit;
    end;
    N := kf_next_physical(F, R);
  end;
end;

{ kf_undelete takes the record's keys from the buffer, which must hold
  the current record's data as it was read. }
procedure Restore(const Member: String);
begin
  if not FindDeleted(Member) then
    WriteLn('No deleted record of member ', Member)
  else if kf_undelete(F, R) = 1 then
    WriteLn('Restored member ', Member)
  else
    { 50 + k: another record now has the value of key k. }
    WriteLn('Restoring member ', Member, ': refused, error ', kf_error);
end;

begin
  F := kf_open('PEOPLE', 1, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  Counts;
  { kf_delete, like kf_undelete, takes the buffer holding the current
    record's data: the one the find has just filled. }
  if (kf_find(F, R, 'BROWN, DAVID', nil) > 0) and (kf_delete(F, R) = 1) then
    WriteLn('Deleted BROWN, DAVID');
  FindName;
  Counts;
  Restore('10455');
  FindName;
  { Delete him again and let a new record take the name. }
  if kf_find(F, R, 'BROWN, DAVID', nil) > 0 then
    kf_delete(F, R);
  StrPCopy(R.Person.Member, '10456');
  if kf_add(F, R, SizeOf(TPerson)) = 1 then
    WriteLn('Added a new BROWN, DAVID, member 10456');
  Restore('10455');
  { Delete the new one, and the old one can come back. }
  if kf_find(F, R, 'BROWN, DAVID', nil) > 0 then
    kf_delete(F, R);
  Restore('10455');
  FindName;
  Counts;
  kf_close(F);
end.

{ Title: List in key order, both ways }
{$MODE TP}
{ Example 3. Lists PEOPLE.fil (made by example 1) by name from the first
  to the last, then by member number from the last to the first. }
program ListPeople;

uses Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;

var
  F, N: Integer;
  P: TPerson;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { kf_first reads the first record of the current key, and each kf_next
    the one after it. At the end they return 0 with kf_error 26. Only
    keyed records are listed: the unkeyed description is in no index. }
  WriteLn('By name:');
  N := kf_first(F, P);
  while N > 0 do
  begin
    WriteLn('  ', P.Name, ' (', P.Member, ')');
    N := kf_next(F, P);
  end;
  if kf_error <> KF_E_END_OF_KEYS then
    WriteLn('Error ', kf_error);
  { Key 1 is NUMERIC: member numbers sort character by character, so a
    '9' would come after '10000'. kf_last and kf_prev walk backwards and
    end with kf_error 27. }
  kf_select_key(F, 1);
  WriteLn('By member number, last first:');
  N := kf_last(F, P);
  while N > 0 do
  begin
    WriteLn('  ', P.Member, ' ', P.Name);
    N := kf_prev(F, P);
  end;
  if kf_error <> KF_E_START_OF_KEYS then
    WriteLn('Error ', kf_error);
  { After the end the position stays on the last record read, so a step
    the other way goes on from there. }
  if kf_next(F, P) > 0 then
    WriteLn('Next after the start: ', P.Member, ' ', P.Name);
  kf_close(F);
end.

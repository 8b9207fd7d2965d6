{ Title: Walk the file in the order it was written }
{$MODE TP}
{ Example 9. The physical walks meet every record block of the file in
  the order it was written, keyed or not, deleted or not; no index is
  used. Works on PEOPLE.fil, made by example 1; run examples 7 and 8
  before it to see deleted records and notes. }
program FileOrder;

uses Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;
  TAnyRecord = record
    case Integer of
      0: (Person: TPerson);
      1: (Text: array[0..511] of Char);
  end;

var
  F, N: Integer;
  R: TAnyRecord;
  H: PKfHandleRecord;

{ The handle record tells what was read: the status byte and the links
  of the record's chain. An unkeyed record that has a previous record in
  a chain is a note. A deleted record comes with its length negated. }
procedure ShowRecord(N: Integer);
begin
  Write(N:5, '  ');
  if (H^.status and KF_STATUS_UNKEYED) = 0 then
    WriteLn('record   ', R.Person.Name)
  else if H^.prev_link <> 0 then
    WriteLn('note     ', R.Text)
  else
    WriteLn('unkeyed  ', R.Text);
end;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  H := handle_record(F);
  WriteLn('PEOPLE.fil: ', kf_file_size(F), ' bytes, records from byte ',
    H^.data_start);
  WriteLn(kf_count_records(F, 0), ' records: ', kf_count_records(F, 1),
    ' live, ', kf_count_records(F, -1), ' deleted');
  { Forward: kf_first_physical, then kf_next_physical until 0 with
    kf_error 19, the end of the file. }
  N := kf_first_physical(F, R);
  while N <> 0 do
  begin
    ShowRecord(N);
    N := kf_next_physical(F, R);
  end;
  WriteLn('End of file: error ', kf_error);
  { Backward: kf_last_physical, then kf_prev_physical until 0 with
    kf_error 21, the start of the record area. }
  Write('Lengths backwards:');
  N := kf_last_physical(F, R);
  while N <> 0 do
  begin
    Write(' ', N);
    N := kf_prev_physical(F, R);
  end;
  WriteLn;
  WriteLn('Start of the records: error ', kf_error);
  kf_close(F);
end.

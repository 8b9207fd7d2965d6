{ Title: Copy a file into new keys }
{$MODE TP}
{ Example 12. Walks PEOPLE.fil (made by example 1) in file order and adds
  every live record into BYCITY.fil, a new file keyed by city and name
  (key 0, two parts) and by phone number (key 1). A record whose new key
  another record has already is refused and reported. Notes chains
  (example 8) are copied behind their heads. }
program CopyIntoNewKeys;

uses Strings, Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { bytes 0-20 }
    Member: array[0..5] of Char;    { bytes 21-26 }
    City: array[0..15] of Char;     { bytes 27-42 }
    Phone: array[0..12] of Char;    { bytes 43-55 }
  end;
  { Large enough for the longest record of the file. }
  TAnyRecord = record
    case Integer of
      0: (Person: TPerson);
      1: (Text: array[0..511] of Char);
  end;

const
  NewKeys: array[0..9] of Integer =
    (ALPHABETIC, 15, 27, 20, 0, -1,   { key 0: city, then name }
     NUMERIC, 12, 43, -1);            { key 1: phone number }

var
  OldF, NewF, N: Integer;
  OldH: PKfHandleRecord;
  R: TAnyRecord;
  Stale: File;

{ Copies the chain of the old file's current record behind the new file's
  current record. Reading the chain moves the old file's place in the
  walk (next_position), so it is kept and put back. }
function CopyChain: Integer;
var
  Saved: LongInt;
  M, Count: Integer;
begin
  Count := 0;
  Saved := OldH^.next_position;
  M := kf_next_continuation(OldF, R);
  while M > 0 do
  begin
    if kf_append_continuation(NewF, R, M) = 1 then
      Inc(Count);
    M := kf_next_continuation(OldF, R);
  end;
  OldH^.next_position := Saved;
  CopyChain := Count;
end;

procedure CopyRecord(N: Integer);
var
  Added: Boolean;
  Notes: Integer;
begin
  { An unkeyed record stays unkeyed; a keyed one is entered under the
    new keys. }
  if (OldH^.status and KF_STATUS_UNKEYED) <> 0 then
  begin
    Write(R.Text, ': ');
    Added := kf_add_unkeyed(NewF, R, N) = 1;
  end
  else
  begin
    Write(R.Person.Name, ': ');
    Added := kf_add(NewF, R, N) = 1;
  end;
  if Added then
  begin
    Notes := CopyChain;
    if Notes > 0 then
      WriteLn('copied with ', Notes, ' notes')
    else
      WriteLn('copied');
  end
  else if kf_error >= KF_E_ADD_DUPLICATE then
    WriteLn('DUPLICATE KEY ', kf_error - KF_E_ADD_DUPLICATE, ', dropped')
  else
    WriteLn('error ', kf_error, ', dropped');
end;

begin
  OldF := kf_open('PEOPLE', 0, 0);
  if OldF = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  OldH := handle_record(OldF);
  Assign(Stale, 'BYCITY.fil');
  {$I-} Erase(Stale); {$I+}
  if IOResult <> 0 then ;
  { The new file takes the old one's prefix length as its prefix flag:
    with prefixes when the old file has them. }
  if kf_create('BYCITY', OldH^.prefix_length, 2, NewKeys) = 0 then
  begin
    WriteLn('Cannot create BYCITY.fil: error ', kf_error);
    Halt(1);
  end;
  NewF := kf_open('BYCITY', 1, 0);
  { Deleted records come with a negative length and are left out; a
    record with a previous record in a chain (prev_link) is a note,
    copied with its head. The walk ends with kf_error 19. }
  N := kf_first_physical(OldF, R);
  while N <> 0 do
  begin
    if (N > 0) and (OldH^.prev_link = 0) then
      CopyRecord(N);
    N := kf_next_physical(OldF, R);
  end;
  if kf_error <> KF_E_END_OF_FILE then
    WriteLn('Unexpected error ', kf_error);
  WriteLn('BYCITY.fil by city and name:');
  N := kf_first(NewF, R);
  while N > 0 do
  begin
    WriteLn('  ', R.Person.City, ': ', R.Person.Name);
    N := kf_next(NewF, R);
  end;
  { A prefix of the first part alone: everyone in LEEDS. }
  Write('In LEEDS:');
  N := kf_find_prefix(NewF, R, 'LEEDS', nil);
  while N > 0 do
  begin
    Write(' ', R.Person.Name, ';');
    N := kf_next_prefix(NewF, R);
  end;
  WriteLn;
  { An exact find gives every part of the key. }
  if kf_find(NewF, R, 'YORK', 'TAYLOR, RUTH', nil) > 0 then
    WriteLn('YORK, TAYLOR, RUTH: member ', R.Person.Member);
  kf_close(NewF);
  kf_close(OldF);
end.

{ Title: A read limit: read only the head of records }
{$MODE TP}
{ Example 10. With a read limit set, every read delivers at most that many
  bytes of a record's data and still returns its full length: a list can
  read just the fields it shows into a small buffer. Works on PEOPLE.fil,
  made by example 1. }
program ReadLimit;

uses Orvanel;

type
  { The first two fields of a TPerson: the name and the member number,
    27 bytes. }
  THead = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
  end;

var
  F, N, Least: Integer;
  Head: THead;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { The limit may not be below the end of the last key part (26 bytes
    here), since a find reads the record's keys from the bytes delivered:
    error 15. }
  if kf_set_read_limit(F, 10) = 0 then
    WriteLn('A limit of 10: error ', kf_error);
  { On success kf_set_read_limit returns that least limit. }
  Least := kf_set_read_limit(F, SizeOf(THead));
  WriteLn('Limit ', SizeOf(THead), ' set; the least limit is ', Least);
  { Each read now fills 27 bytes of Head and returns the whole length. }
  N := kf_first(F, Head);
  while N > 0 do
  begin
    WriteLn('  ', Head.Member, ' ', Head.Name, ' (', N, ' bytes)');
    N := kf_next(F, Head);
  end;
  { The limit holds for finds too. 0 switches it off again: then the
    buffer must hold whole records once more. }
  N := kf_find(F, Head, 'REED, LUCY', nil);
  WriteLn('Found ', Head.Name, ', ', N, ' bytes');
  kf_set_read_limit(F, 0);
  WriteLn('Limit now ', handle_record(F)^.read_limit);
  kf_close(F);
end.

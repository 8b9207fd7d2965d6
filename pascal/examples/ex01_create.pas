{ Title: Create a file with two keys and add records }
{$MODE TP}
{ Example 1. Makes PEOPLE.fil, the file the other examples work on: run it
  first. Each record is a TPerson; key 0 is the name, key 1 the member
  number. Written out by the examples viewer as SAMPLE01.PAS, it builds,
  with the toolbox installed (make install), with
    fpc $(pkg-config --variable=fpcflags kf) -FU. SAMPLE01.PAS }
program CreatePeople;

uses Strings, Orvanel;

type
  { The record as stored. Every text field is one byte longer than its key
    part, so the zero byte that ends it always fits. }
  TPerson = record
    Name: array[0..20] of Char;     { key 0: 20 bytes from byte 0 }
    Member: array[0..5] of Char;    { key 1: 5 bytes from byte 21 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;

const
  { The key definition list: for each key its type, then one (length,
    start) pair per key part, then -1. The words are 16-bit: Integer. }
  PeopleKeys: array[0..7] of Integer =
    (ALPHABETIC, 20, 0, -1,         { key 0: name, case does not matter }
     NUMERIC, 5, 21, -1);           { key 1: member number }
  About: PChar = 'Members of the Orvanel walking club';

var
  F: Integer;                       { the file handle }
  P: TPerson;
  Old: File;

procedure AddPerson(const Name, Member, City, Phone: String);
begin
  { Fill with zeros first: the engine stores the bytes after each text too,
    and a key part ends at its first zero byte. }
  FillChar(P, SizeOf(P), 0);
  StrPCopy(P.Name, Copy(Name, 1, 20));
  StrPCopy(P.Member, Copy(Member, 1, 5));
  StrPCopy(P.City, Copy(City, 1, 15));
  StrPCopy(P.Phone, Copy(Phone, 1, 12));
  { kf_add enters the record under every key. It refuses a record whose
    key k another record already has, with kf_error 40 + k, and then
    writes nothing at all. }
  if kf_add(F, P, SizeOf(P)) = 1 then
    WriteLn('Added    ', Name)
  else if (kf_error >= KF_E_ADD_DUPLICATE)
    and (kf_error < KF_E_ADD_DUPLICATE + 10) then
    WriteLn('Refused  ', Name, ': key ', kf_error - KF_E_ADD_DUPLICATE,
      ' is in use (error ', kf_error, ')')
  else
    WriteLn('Error ', kf_error, ' adding ', Name);
end;

begin
  { kf_create never overwrites a file (error 1), so remove an old one.
    A name without a dot gets the extension .fil. }
  Assign(Old, 'PEOPLE.fil');
  {$I-} Erase(Old); {$I+}
  if IOResult <> 0 then ;
  { Prefix flag 1: every record gets room for the links of a notes chain
    (example 8). Two keys, defined by PeopleKeys. }
  if kf_create('PEOPLE', 1, 2, PeopleKeys) = 0 then
  begin
    WriteLn('Cannot create PEOPLE.fil: error ', kf_error);
    Halt(1);
  end;
  { A new file is closed again at once: open it for writing (1), with key
    0 as the current key. The result is the file handle, 0 on failure. }
  F := kf_open('PEOPLE', 1, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil: error ', kf_error);
    Halt(1);
  end;
  WriteLn('Created ', handle_record(F)^.path, ' with ',
    handle_record(F)^.key_count, ' keys and notes chains');
  { An unkeyed record is in no index: only a walk in file order (example
    9) finds it. Here it says what the file holds. }
  if kf_add_unkeyed(F, About^, StrLen(About) + 1) = 0 then
    WriteLn('Error ', kf_error, ' adding the description');
  AddPerson('SMITH, JOHN', '10234', 'LEEDS', '0113 4960001');
  AddPerson('SMYTHE, ANNA', '10007', 'YORK', '01904 555021');
  AddPerson('JONES, MARY', '20815', 'LEEDS', '0113 4960002');
  AddPerson('BROWN, DAVID', '10455', 'HULL', '01482 300011');
  AddPerson('O''NEIL, KATE', '31002', 'YORK', '01904 555021');
  AddPerson('ADAMS, PETER', '20001', 'LEEDS', '0113 4960003');
  AddPerson('SMITH, JANE', '10999', 'HULL', '01482 300012');
  AddPerson('TAYLOR, RUTH', '40420', 'YORK', '01904 555030');
  AddPerson('MILLER, SAM', '31415', 'LEEDS', '0113 4960004');
  AddPerson('REED, LUCY', '50150', 'HULL', '01482 300013');
  { Two that are refused: the same name in other letter case (key 0 does
    not tell cases apart), and a member number already given. }
  AddPerson('Smith, John', '60001', 'SELBY', '01757 200001');
  AddPerson('WEST, ALAN', '10234', 'RIPON', '01765 600001');
  { Selector 0 counts every record block, keyed or not. }
  WriteLn('PEOPLE.fil: ', kf_count_records(F, 0), ' records, ',
    kf_file_size(F), ' bytes');
  { Every write has gone to the file already; kf_close frees the handle. }
  kf_close(F);
end.

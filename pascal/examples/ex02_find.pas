{ Title: Find a record by its key }
{$MODE TP}
{ Example 2. Looks people up in PEOPLE.fil (made by example 1) by name,
  which is key 0, and by member number, which is key 1. }
program FindPeople;

uses Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;

var
  F: Integer;
  P: TPerson;
  Wanted: String;

procedure Report(const Asked: String; N: Integer);
begin
  { A find returns the record's data length, 0 when it failed. }
  if N > 0 then
    WriteLn(Asked, ': ', P.Name, ', member ', P.Member, ', ', P.City)
  else if kf_error = KF_E_NOT_FOUND then
    WriteLn(Asked, ': not found')
  else
    WriteLn(Asked, ': error ', kf_error);
end;

begin
  { Write permission 0: this program only reads. Key 0 is current. }
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    { Error 2 means the file is not there. }
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { The key comes after the buffer: one string per key part, and nil after
    the last. The record found is read into P. }
  Report('SMITH, JOHN', kf_find(F, P, 'SMITH, JOHN', nil));
  { An ALPHABETIC key does not tell letter cases apart, and counts every
    byte other than letters and the space as the same. }
  Report('smith, john', kf_find(F, P, 'smith, john', nil));
  Report('Smith- John', kf_find(F, P, 'Smith- John', nil));
  { Only the whole key finds a record: error 17. (After error 17 the
    buffer may hold a record that shares the beginning of the key; do not
    use it. Examples 4 and 5 show the finds that take part of a key.) }
  Report('SMITH', kf_find(F, P, 'SMITH', nil));
  Report('TAYLOR, R', kf_find(F, P, 'TAYLOR, R', nil));
  { kf_exists only asks: the data length, or 0. P is not touched. }
  WriteLn('JONES, MARY exists: ', kf_exists(F, 'JONES, MARY', nil) > 0);
  WriteLn('JONES, MAY exists:  ', kf_exists(F, 'JONES, MAY', nil) > 0);
  { Finds follow the current key: make key 1, the member number, current.
    A key held in a Pascal string goes in the second form of the call, as
    a list in brackets. }
  kf_select_key(F, 1);
  Wanted := '31002';
  Report(Wanted, kf_find(F, P, [Wanted]));
  Report('99999', kf_find(F, P, ['99999']));
  { The file was opened without write permission: changes give error 12. }
  if kf_add(F, P, SizeOf(P)) = 0 then
    WriteLn('Adding to a file opened for reading: error ', kf_error);
  kf_close(F);
end.

{ Title: Ranged finds: at or after, at or before }
{$MODE TP}
{ Example 4. kf_find_ge finds the first record whose key is at or after a
  given key, kf_find_le the last one at or before it; neither needs the
  whole key. Works on PEOPLE.fil, made by example 1. }
program RangedFinds;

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

procedure Report(const Asked: String; N: Integer);
begin
  if N > 0 then
    WriteLn(Asked, ': ', P.Member, ' ', P.Name)
  else
    { 26: nothing at or after the key; 27: nothing at or before it. }
    WriteLn(Asked, ': none (error ', kf_error, ')');
end;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { A range: start with kf_find_ge at its lower end and go on with kf_next
    while the key is still inside. The names are stored in capitals, so
    comparing their first letters agrees with the key order. }
  WriteLn('From M up to R:');
  { A text of one letter is a key part like any other: 'M', or ['M'] in
    the bracket form. }
  N := kf_find_ge(F, P, 'M', nil);
  while (N > 0) and (P.Name[0] <= 'R') do
  begin
    WriteLn('  ', P.Name);
    N := kf_next(F, P);
  end;
  Report('At or before K', kf_find_le(F, P, ['K']));
  Report('At or after ZZ', kf_find_ge(F, P, 'ZZ', nil));
  { 'A' alone sorts before 'ADAMS, PETER': a short key comes first. }
  Report('At or before A', kf_find_le(F, P, 'A', nil));
  { A key that is stored is found by both. }
  Report('At or after REED, LUCY', kf_find_ge(F, P, 'REED, LUCY', nil));
  Report('At or before REED, LUCY', kf_find_le(F, P, 'REED, LUCY', nil));
  { The same on key 1, the member number. }
  kf_select_key(F, 1);
  Report('At or after member 30000', kf_find_ge(F, P, '30000', nil));
  Report('At or before member 30000', kf_find_le(F, P, '30000', nil));
  { The record found is the current one: kf_next goes on from it. }
  if kf_next(F, P) > 0 then
    WriteLn('  and the next one: ', P.Member, ' ', P.Name);
  kf_close(F);
end.

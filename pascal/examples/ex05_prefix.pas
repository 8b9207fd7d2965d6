{ Title: Prefix finds: every key that begins so }
{$MODE TP}
{ Example 5. kf_find_prefix finds the first record whose key begins with
  the given text and starts a prefix scan; kf_next_prefix and
  kf_prev_prefix move through the records of that scan only. Works on
  PEOPLE.fil, made by example 1. }
program PrefixFinds;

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

procedure ListPrefix(const Prefix: String);
var
  N: Integer;
begin
  Write('Beginning with ', Prefix, ':');
  N := kf_find_prefix(F, P, [Prefix]);
  { The end of a scan is a result of 0 with kf_error 0: no failure. }
  while N > 0 do
  begin
    Write(' ', P.Member, ' ', P.Name, ';');
    N := kf_next_prefix(F, P);
  end;
  if kf_error = KF_E_NOT_FOUND then
    Write(' none');
  WriteLn;
end;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  ListPrefix('SM');
  ListPrefix('SMITH');
  ListPrefix('B');
  ListPrefix('X');          { error 17: no key begins with X }
  { The scan stays on its last record when it ends: kf_prev_prefix goes
    back from there. }
  if kf_find_prefix(F, P, 'SM', nil) > 0 then
    while kf_next_prefix(F, P) > 0 do ;
  if kf_prev_prefix(F, P) > 0 then
    WriteLn('Back one from the end of SM: ', P.Name);
  { Any other find, kf_first and the like end the scan: then
    kf_next_prefix fails with error 25. }
  kf_first(F, P);
  if kf_next_prefix(F, P) = 0 then
    WriteLn('No scan active: error ', kf_error);
  { On key 1: member numbers that begin with 10. }
  kf_select_key(F, 1);
  ListPrefix('10');
  kf_close(F);
end.

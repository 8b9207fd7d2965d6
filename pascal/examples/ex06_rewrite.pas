{ Title: Rewrite a record, also under a new key }
{$MODE TP}
{ Example 6. kf_rewrite replaces the data of the current record and moves
  its entry under every key whose value changed. Works on PEOPLE.fil
  (made by example 1) and leaves it holding the same people. }
program RewritePeople;

uses Strings, Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;

var
  F: Integer;
  P, Saved: TPerson;

procedure TryRewrite(const What: String);
begin
  { kf_rewrite gives the data length stored, or 0 with kf_error set:
    30 + k when the new value of key k is another record's key. }
  if kf_rewrite(F, P, SizeOf(P)) > 0 then
    WriteLn(What, ': done')
  else
    WriteLn(What, ': refused, error ', kf_error);
end;

procedure Show(const Member: String);
begin
  if kf_find(F, P, [Member]) > 0 then
    WriteLn('  member ', Member, ': ', P.Name, ', ', P.City)
  else
    WriteLn('  member ', Member, ': not found');
end;

begin
  { Write permission 1: the file is changed. }
  F := kf_open('PEOPLE', 1, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { A rewrite works on the current record: find it first. }
  if kf_find(F, P, 'JONES, MARY', nil) = 0 then
  begin
    WriteLn('JONES, MARY not found: error ', kf_error);
    Halt(1);
  end;
  Saved := P;
  { A change outside every key: no index entry moves. }
  FillChar(P.City, SizeOf(P.City), 0);
  StrPCopy(P.City, 'BRADFORD');
  TryRewrite('New city');
  { A change of key 1: the entry moves from 20815 to 20816. The record
    stays current after a rewrite, so the next one needs no find. }
  StrPCopy(P.Member, '20816');
  TryRewrite('New member number');
  kf_select_key(F, 1);
  Show('20815');
  Show('20816');
  { A member number that SMITH, JOHN has: error 31 (30 + key 1), and
    nothing is written. }
  StrPCopy(P.Member, '10234');
  TryRewrite('Member number of SMITH, JOHN');
  Show('10234');
  { Put the record back as it was. The find just made SMITH, JOHN the
    current record, so find JONES, MARY again first. }
  if kf_find(F, P, '20816', nil) > 0 then
    kf_rewrite(F, Saved, SizeOf(Saved));
  Show('20815');
  kf_close(F);
end.

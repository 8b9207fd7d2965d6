{ Title: Lock a record against change }
{$MODE TP}
{ Example 11. A locked record can still be read, but kf_rewrite and
  kf_delete refuse it with error 22 until it is unlocked. The lock is a
  bit in the record's status byte, written to the disk at once. Works on
  PEOPLE.fil (made by example 1) and leaves it unlocked. }
program Locks;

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

procedure Locked;
begin
  { kf_is_locked looks the record up by key: 1 when locked, else 0;
    for a key that is not there, 0 with error 17. }
  WriteLn('  kf_is_locked: ', kf_is_locked(F, 'SMITH, JOHN', nil),
    ', status byte ', handle_record(F)^.status);
end;

begin
  F := kf_open('PEOPLE', 1, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { kf_lock and kf_unlock work on the current record. They ask for no
    write permission: a program that only reads may lock too. }
  if (kf_find(F, P, 'SMITH, JOHN', nil) > 0) and (kf_lock(F) = 1) then
    WriteLn('Locked SMITH, JOHN');
  Locked;
  if kf_rewrite(F, P, SizeOf(P)) = 0 then
    WriteLn('  kf_rewrite: error ', kf_error);
  if kf_delete(F, P) = 0 then
    WriteLn('  kf_delete: error ', kf_error);
  if kf_find(F, P, 'SMITH, JOHN', nil) > 0 then
    WriteLn('  still found: member ', P.Member);
  if kf_unlock(F) = 1 then
    WriteLn('Unlocked SMITH, JOHN');
  Locked;
  if kf_rewrite(F, P, SizeOf(P)) > 0 then
    WriteLn('  kf_rewrite: done');
  if kf_is_locked(F, 'SMITH, JON', nil) = 0 then
    WriteLn('SMITH, JON: error ', kf_error);
  kf_close(F);
end.

{ Title: Type a key: kf_input_key }
{$MODE TP}
{ Example 13. kf_input_key reads a key from the keyboard and walks the
  index with every character typed: as soon as the characters so far
  lead to a single record, that record is read and the input ends. A
  character that no key has at that point ends it at once. Works on
  PEOPLE.fil, made by example 1. The unit OrvanelConsole lends the
  program the PC screen and keyboard from kf_console_open to
  kf_console_close; meanwhile Write and WriteLn go onto that screen. }
program TypeAName;

uses Orvanel, OrvanelConsole;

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
  { One text buffer per key part: the part's length and a zero byte. }
  Typed: array[0..20] of Char;

begin
  F := kf_open('PEOPLE', 0, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  if kf_console_open = 0 then
  begin
    WriteLn('kf_input_key reads the keyboard: run this in a terminal');
    Halt(1);
  end;
  WriteLn('Type a name; <Esc> on an empty name ends.');
  repeat
    Write('Name: ');
    { After the buffer: one text buffer per key part, then nil. }
    N := kf_input_key(F, P, @Typed, nil);
    WriteLn;
    { key_found tells a record reached (the result is then its length)
      from a key typed to its end without reaching one (result 1). }
    if key_found = 1 then
    begin
      if N > 0 then
        WriteLn('  ', P.Name, ', member ', P.Member, ', ', P.City)
      else
        WriteLn('  cannot read the record: error ', kf_error);
    end
    else if N = -1 then
      WriteLn('  no name ends there')
    else if N = 1 then
      WriteLn('  no such name')
    else if Typed[0] <> #0 then
      { 0: a character that no name has here, or <Esc>. }
      WriteLn('  no name begins ', Typed);
  until (N = 0) and (Typed[0] = #0);
  kf_console_close;
  kf_close(F);
end.

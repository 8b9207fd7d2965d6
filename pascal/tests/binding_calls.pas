{ binding_calls.pas - the unit's own code at work: the key calls that take
  their parts as Pascal strings (long strings here; the examples pass short
  ones), against a file whose key 0 has two parts.
  Prints one line per call: its result and kf_error. binding_test.cpp
  holds what each line must be. }
program BindingCalls;

{$mode objfpc}{$H+}

uses Orvanel;

const
  { key 0: ASCII, parts (4, 0) and (4, 4); key 1: NUMERIC (3, 8). }
  Keys: array[0..8] of SmallInt = (ASCII, 4, 0, 4, 4, -1, NUMERIC, 3, 8);
  Terminator: SmallInt = -1;
  { One ASCII key of one part, 300 characters long. }
  LongKey: array[0..3] of SmallInt = (ASCII, 300, 0, -1);

type
  TRow = array[0..11] of Char;

var
  F: SmallInt;
  R: TRow;
  Long: String;
  KeyList: array[0..9] of SmallInt;
  Big: array[0..300] of Char;
  i: Integer;

procedure Add(const Text: String);
var
  Row: TRow;
begin
  FillChar(Row, SizeOf(Row), 0);
  Move(Text[1], Row, Length(Text));
  kf_add(F, Row, SizeOf(Row));
end;

procedure Report(const What: String; Result: LongInt);
begin
  WriteLn(What, ' ', Result, ' ', kf_error, ' ', PChar(@R[0]));
  FillChar(R, SizeOf(R), 0);
end;

begin
  for i := 0 to 8 do
    KeyList[i] := Keys[i];
  KeyList[9] := Terminator;
  kf_create('CALLS', 0, 2, KeyList);
  F := kf_open('CALLS', 1, 0);
  Add('ABC'#0'XY'#0#0'100');
  Add('ABC'#0'XZ'#0#0'200');
  Add('ABCDWXYZ300');
  FillChar(R, SizeOf(R), 0);
  Report('find two parts', kf_find(F, R, ['ABC', 'XZ']));
  Report('find one part', kf_find(F, R, ['ABC']));
  Report('find no parts', kf_find(F, R, []));
  Report('find_ge one part', kf_find_ge(F, R, ['ABC']));
  Report('find_le past all', kf_find_le(F, R, ['ZZZZ']));
  Report('find_prefix', kf_find_prefix(F, R, ['ABCD']));
  Report('exists', kf_exists(F, ['ABC', 'XY']));
  Report('is_locked', kf_is_locked(F, ['ABC', 'XY']));
  Report('is_locked missing', kf_is_locked(F, ['ABC', 'QQ']));
  { Parts longer than the key's are cut by the engine; more parts than the
    key has are refused, in both forms, and the handle's own code says so. }
  Long := StringOfChar('W', 255);
  Report('find long parts', kf_find(F, R, ['ABCDEF', 'WXYZ' + Long]));
  Report('find eleven parts', kf_find(F, R, ['ABCD', 'WXYZ', '', '', '', '',
    '', '', '', '', '']));
  Report('its last error', kf_last_error(F));
  Report('find eleven PChar parts', kf_find(F, R, 'ABCD', 'WXYZ', 'A', 'A',
    'A', 'A', 'A', 'A', 'A', 'A', 'A'));
  Report('find_ge three parts', kf_find_ge(F, R, ['ABCD', 'WXYZ', 'A']));
  kf_select_key(F, 1);
  Report('find on key 1', kf_find(F, R, ['200']));
  Report('find two parts on key 1', kf_find(F, R, ['200', '1']));
  Report('its last error', kf_last_error(F));
  Report('find two PChar parts on key 1', kf_find(F, R, '200', '1', nil));
  Report('exists two parts on key 1', kf_exists(F, '200', '1', nil));
  Report('find_prefix two parts on key 1', kf_find_prefix(F, R, ['2', '']));
  Report('find on key 1 again', kf_find(F, R, '200', nil));
  Report('find by a number', kf_find(F, R, [200]));
  Report('its last error', kf_last_error(F));
  Report('find by a char', kf_find_ge(F, R, ['3']));
  Report('bad handle', kf_find(F + 5, R, ['200']));
  Report('bad handle, a number', kf_find(F + 5, R, [200]));
  { The handle's own code is still that of its last call. }
  Report('last error', kf_last_error(F));
  { A literal of one character is a PChar to the PChar form too. }
  kf_select_key(F, 0);
  Report('find_ge a one-character literal', kf_find_ge(F, R, 'A', nil));
  Report('find_le a one-character literal', kf_find_le(F, R, 'B', nil));
  kf_close(F);
  { A part longer than 255 characters, in both forms: the whole of it. }
  kf_create('LONG', 0, 1, LongKey);
  F := kf_open('LONG', 1, 0);
  Long := StringOfChar('A', 299) + 'B';
  FillChar(Big, SizeOf(Big), 0);
  Move(Long[1], Big, 300);
  kf_add(F, Big, SizeOf(Big));
  Big[299] := 'C';
  kf_add(F, Big, SizeOf(Big));
  WriteLn('long part, PChar form ', kf_find(F, Big, PChar(Long), nil), ' ', kf_error, ' ', Big[299]);
  WriteLn('long part, brackets ', kf_find(F, Big, [Long]), ' ', kf_error, ' ', Big[299]);
  Long[300] := 'C';
  WriteLn('long part, brackets ', kf_exists(F, [Long]), ' ', kf_error);
  WriteLn('long part cut short ', kf_find(F, Big, [Copy(Long, 1, 255)]), ' ', kf_error);
  kf_close(F);
end.

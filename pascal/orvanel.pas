{ orvanel.pas - the Orvanel keyed-file engine for Free Pascal programs.

  This unit binds the engine's C interface (libkf) one to one: every kf_
  entry point, the globals kf_error, key_found and handle_table, the handle
  record, the key types, the status bits and the error codes. It holds no
  state of its own and never calls the engine except on the caller's behalf.

  Sizes: every count, length, key number and result is a 16-bit SmallInt
  (Integer under $MODE TP); kf_file_size and kf_count_records give 32-bit
  LongInts. Record data and read buffers are untyped parameters, so a record
  variable is passed as it stands: kf_add(F, Person, SizeOf(Person)).

  Keys: the calls that look a record up by key take one zero-terminated
  string per key part after their fixed arguments, passed as C variadic
  arguments. Write them as PChar values ending with nil:
      kf_find(F, Person, 'SMITH', nil);
  (a literal of one character, 'S', is a PChar here too, and a part that
  is no text - a number, a Char variable - does not compile). For keys held
  in Pascal strings, the same calls come in a second form taking the parts
  in brackets (each of any length):
      kf_find(F, Person, [Name]);
  In both forms, more parts than the current key has are refused with
  KF_E_BAD_KEY_LIST, as the C++ interface refuses them, and every refusal
  the unit makes sets kf_error and the handle's own code (kf_last_error)
  as the engine's refusals do.

  Linking: the unit asks for libkf and the C library; give the compiler the
  folder of libkf with -Fl. Programs that call kf_input_key or kf_input_part
  use the unit OrvanelConsole as well, which links the console library and
  lends them the PC screen and keyboard (see README.md). }

unit Orvanel;

{$mode objfpc}{$H-}
{$packrecords c}

interface

{$linklib kf}
{$linklib c}

const
  { Key types, as kf_create's key definition list gives them. }
  ALPHABETIC = 0;    { letters without case, then space, all else equal }
  NUMERIC = 1;       { digits 0-9 character by character, all else equal }
  ALPHANUMERIC = 2;  { space, digits, letters without case }
  ASCII = 3;         { bytes 32-127 each their own, case kept }
  { The same with the prefix of the other constants. }
  KF_ALPHABETIC = ALPHABETIC;
  KF_NUMERIC = NUMERIC;
  KF_ALPHANUMERIC = ALPHANUMERIC;
  KF_ASCII = ASCII;

  { Bits of a record's status byte. }
  KF_STATUS_LOCKED = $01;
  KF_STATUS_UNKEYED = $02;   { unkeyed or continuation record }
  KF_STATUS_DELETED = $80;

  { Values of kf_error. }
  KF_OK = 0;                     { success }
  KF_E_EXISTS = 1;               { kf_create: file already exists }
  KF_E_CANT_OPEN = 2;            { kf_open: not found, or other failure }
  KF_E_NOT_KEYED_FILE = 3;       { kf_open: not a keyed file }
  KF_E_KEY_NUMBER = 4;           { key number out of range }
  KF_E_TOO_MANY_FILES = 5;       { too many open files }
  KF_E_EMPTY_FILE = 6;           { kf_open: file is empty }
  KF_E_NO_MEMORY = 7;            { out of memory }
  KF_E_KEY_TABLE = 8;            { kf_open: key table cannot be read }
  KF_E_BAD_HANDLE = 9;           { invalid file handle }
  KF_E_ACCESS = 10;              { access denied, or cannot be created }
  KF_E_READ_ONLY = 12;           { file not opened for writing }
  KF_E_BAD_KEY_LIST = 13;        { bad key definition list; key part missing }
  KF_E_BAD_LENGTH = 15;          { invalid record length or read limit }
  KF_E_NOT_FOUND = 17;           { key not found }
  KF_E_READ = 18;                { record cannot be read }
  KF_E_END_OF_FILE = 19;         { end of a forward walk in file order }
  KF_E_NO_CURRENT = 20;          { no current record }
  KF_E_START_OF_FILE = 21;       { start of a backward walk in file order }
  KF_E_LOCKED = 22;              { record is locked }
  KF_E_NO_PREFIX = 23;           { file has no continuation chains }
  KF_E_NO_PREFIX_SCAN = 25;      { no prefix scan active }
  KF_E_END_OF_KEYS = 26;         { end of key order (forward) }
  KF_E_START_OF_KEYS = 27;       { start of key order (backward) }
  KF_E_DELETED = 28;             { record is deleted }
  KF_E_NOT_DELETED = 29;         { record is not deleted }
  KF_E_REWRITE_DUPLICATE = 30;   { 30 + k: rewrite refused, new key k in use }
  KF_E_ADD_DUPLICATE = 40;       { 40 + k: add refused, key k in use }
  KF_E_UNDELETE_DUPLICATE = 50;  { 50 + k: undelete refused, key k in use }
  KF_E_WRITE = 60;               { a write to the file failed }
  KF_E_SYNC = 61;                { the file could not be made durable }
  KF_E_KEY_MISMATCH = 62;        { delete, undelete: buffer does not hold
                                   the current record's keys }
  KF_E_FILE_LIMIT = 63;          { the file would grow past 2 GiB - 1 bytes }
  KF_E_REPLACED = 64;            { the file was replaced: open it again }
  KF_E_TAIL_CUT = 65;            { kf_open succeeded: a torn block a crash
                                   left at the end was cut off }
  KF_E_BUSY = 66;                { another user's process holds the file's
                                   writer lock and does not let it go }

type
  { The key definition table: for key k, words 3k (root position), 3k + 1
    (key type) and 3k + 2 (part count); then every key's (length, start)
    pairs. The bound only lets a program index it; the table is as long as
    the file says. }
  PKeyTable = ^TKeyTable;
  TKeyTable = array[0..16382] of SmallInt;

  { The engine's state for one open file, field for field as libkf lays it
    out (C alignment). A program may read every field, and may save and
    restore next_position around reading a continuation chain; it never
    allocates one: only the engine makes handle records. }
  PKfHandleRecord = ^TKfHandleRecord;
  TKfHandleRecord = record
    prefix_length: SmallInt;      { 0 or 8: record-prefix bytes per block }
    key_count: SmallInt;          { number of keys, 1 to 10 }
    current_key: SmallInt;        { current key, 0-based }
    current_digit: SmallInt;      { slot last worked on in the current node }
    writable: SmallInt;           { write permission given to kf_open }
    dos_handle: SmallInt;         { the system's file descriptor }
    key_table: PKeyTable;         { key definition table }
    min_record_length: SmallInt;  { largest (start + length) of all parts }
    key_type: SmallInt;           { type of the current key }
    key_length: SmallInt;         { sum of the current key's part lengths }
    key_parts_index: SmallInt;    { word index of its first (length, start) }
    min_short_length: SmallInt;   { largest (start + 1) of all parts }
    node_position: LongInt;       { current trie node, as minus its position }
    prefix_node: LongInt;         { node confining a prefix scan }
    record_position: LongInt;     { current record's block; 0 or less: none }
    next_position: LongInt;       { just past the block read last }
    file_length: LongInt;         { length of the file }
    prev_link: LongInt;           { previous record of the chain, 0: none }
    next_link: LongInt;           { next record of the chain, 0: none }
    prefix_digit: LongInt;        { slot confining a prefix scan; 0: none }
    data_start: LongInt;          { first position after the root nodes }
    status: Byte;                 { status byte of the current record }
    path: array[0..59] of Char;   { the file name as opened, zero-terminated }
    last_direction: SmallInt;     { side of the survivor of a folding removal }
    read_limit: SmallInt;         { 0, or the most data bytes a read delivers }
    internal: Pointer;            { the engine's own; leave it alone }
  end;

  { Slot h - 1 holds the record of file handle h; an empty slot holds nil. }
  PHandleTable = ^THandleTable;
  THandleTable = array[0..32766] of PKfHandleRecord;

var
  handle_table: PHandleTable; cvar; external;
  handle_table_size: SmallInt; cvar; external;  { slots in handle_table }
  kf_error: SmallInt; cvar; external;           { error code of the last call }
  key_found: SmallInt; cvar; external;          { kf_input_key found a record }

{ The handle record of an open file handle, or nil when the handle is not
  open. }
function handle_record(handle: SmallInt): PKfHandleRecord;

{ ---- Create, open, close, commit, key selection ---- }

{ key_list: the key definition words, 16-bit each (Integer under $MODE TP,
  SmallInt elsewhere): for every key its type, one or more (length, start)
  pairs, then -1. }
function kf_create(name: PChar; prefix_flag, key_count: SmallInt;
  const key_list): SmallInt; cdecl; external name 'kf_create';
function kf_open(name: PChar; writable, key_number: SmallInt): SmallInt;
  cdecl; external name 'kf_open';
function kf_close(handle: SmallInt): SmallInt; cdecl; external name 'kf_close';
function kf_commit(handle: SmallInt): SmallInt;
  cdecl; external name 'kf_commit';
function kf_select_key(handle, key_number: SmallInt): SmallInt;
  cdecl; external name 'kf_select_key';

{ ---- Record store ---- }

function kf_add_unkeyed(handle: SmallInt; const data;
  data_length: SmallInt): SmallInt; cdecl; external name 'kf_add_unkeyed';
function kf_append_continuation(handle: SmallInt; const data;
  data_length: SmallInt): SmallInt;
  cdecl; external name 'kf_append_continuation';
function kf_next_continuation(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_next_continuation';
function kf_prev_continuation(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_prev_continuation';
{ The physical walks give a deleted record's length negated. }
function kf_first_physical(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_first_physical';
function kf_next_physical(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_next_physical';
function kf_last_physical(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_last_physical';
function kf_prev_physical(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_prev_physical';
function kf_lock(handle: SmallInt): SmallInt; cdecl; external name 'kf_lock';
function kf_unlock(handle: SmallInt): SmallInt;
  cdecl; external name 'kf_unlock';
function kf_set_read_limit(handle, limit: SmallInt): SmallInt;
  cdecl; external name 'kf_set_read_limit';
function kf_file_size(handle: SmallInt): LongInt;
  cdecl; external name 'kf_file_size';
function kf_count_records(handle, selector: SmallInt): LongInt;
  cdecl; external name 'kf_count_records';

{ ---- Exact finds: key parts follow as PChar values ending with nil ---- }

{ Every part is a PChar parameter, so that a part of another type - a
  number, a Char variable - does not compile instead of reaching the engine
  as a pointer that is none. The parts end at the first nil; more than the
  current key has (an eleventh among them) fail with KF_E_BAD_KEY_LIST. }
function kf_find(handle: SmallInt; var buffer; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;
function kf_exists(handle: LongInt; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;
function kf_is_locked(handle: LongInt; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;

{ ---- Keyed add ---- }

function kf_add(handle: SmallInt; const data; data_length: SmallInt): SmallInt;
  cdecl; external name 'kf_add';

{ ---- Key order ---- }

function kf_first(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_first';
function kf_next(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_next';
function kf_last(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_last';
function kf_prev(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_prev';
function kf_find_ge(handle: SmallInt; var buffer; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;
function kf_find_le(handle: SmallInt; var buffer; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;
function kf_find_prefix(handle: SmallInt; var buffer; p0: PChar; p1: PChar = nil; p2: PChar = nil;
  p3: PChar = nil; p4: PChar = nil; p5: PChar = nil; p6: PChar = nil;
  p7: PChar = nil; p8: PChar = nil; p9: PChar = nil; p10: PChar = nil): SmallInt; overload;
function kf_next_prefix(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_next_prefix';
function kf_prev_prefix(handle: SmallInt; var buffer): SmallInt;
  cdecl; external name 'kf_prev_prefix';

{ ---- Deleting, restoring, rewriting ---- }

{ buffer: the current record's data exactly as it was read. }
function kf_delete(handle: SmallInt; const buffer): SmallInt;
  cdecl; external name 'kf_delete';
function kf_undelete(handle: SmallInt; const buffer): SmallInt;
  cdecl; external name 'kf_undelete';
function kf_rewrite(handle: SmallInt; const data;
  data_length: SmallInt): SmallInt; cdecl; external name 'kf_rewrite';

{ ---- Interactive key entry (in the console library) ----
  These read the keyboard: they need the unit OrvanelConsole and its
  kf_console_open. Without an open console they return 0 at once. }

{ After the buffer: one text buffer (PChar) per key part, ending with nil. }
function kf_input_key(handle: SmallInt; var buffer): SmallInt;
  cdecl; varargs; external name 'kf_input_key';
{ text may be nil when the typed text need not be kept. }
function kf_input_part(part: SmallInt; var buffer; text: PChar): SmallInt;
  cdecl; external name 'kf_input_part';

{ ---- Errors ---- }

{ The code the last call on this handle left (kf_error is set by every
  thread's calls); KF_E_BAD_HANDLE for a handle that is not open. }
function kf_last_error(handle: SmallInt): SmallInt;
  cdecl; external name 'kf_last_error';

{ Which open of this process the handle is (no two opens share one), so
  that a kept handle number can be told from one closed and handed out
  again; 0 for a handle not open. }
function kf_handle_generation(handle: SmallInt): LongWord;
  cdecl; external name 'kf_handle_generation';

function kf_strerror(code: SmallInt): PChar;
  cdecl; external name 'kf_strerror';

{ ---- The key calls with key parts in Pascal strings ----
  The parts may be strings of any kind and length, characters or PChars,
  each passed whole. A part of any other type, or more parts than the
  current key has, fail the call with KF_E_BAD_KEY_LIST (in kf_error and
  kf_last_error) before the engine looks anything up.
  Giving fewer parts than the key has is like ending the list with nil:
  the ranged and prefix finds take the missing parts as empty, the exact
  ones fail with KF_E_BAD_KEY_LIST. }

function kf_find(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt; overload;
function kf_exists(handle: SmallInt;
  const parts: array of const): SmallInt; overload;
function kf_is_locked(handle: SmallInt;
  const parts: array of const): SmallInt; overload;
function kf_find_ge(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt; overload;
function kf_find_le(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt; overload;
function kf_find_prefix(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt; overload;

implementation

{ The variadic entry points themselves. }
function c_find(handle: SmallInt; var buffer): SmallInt;
  cdecl; varargs; external name 'kf_find';
{ The C side takes the handle of these two as an int: a 32-bit LongInt. }
function c_exists(handle: LongInt): SmallInt;
  cdecl; varargs; external name 'kf_exists';
function c_is_locked(handle: LongInt): SmallInt;
  cdecl; varargs; external name 'kf_is_locked';
function c_find_ge(handle: SmallInt; var buffer): SmallInt;
  cdecl; varargs; external name 'kf_find_ge';
function c_find_le(handle: SmallInt; var buffer): SmallInt;
  cdecl; varargs; external name 'kf_find_le';
function c_find_prefix(handle: SmallInt; var buffer): SmallInt;
  cdecl; varargs; external name 'kf_find_prefix';

{ ---- Refusals of the parts ---- }

const
  MAX_STRING_PARTS = 10;

{ The number of parts the handle's current key has, or -1 when the handle
  is not open (the engine then refuses the call with KF_E_BAD_HANDLE). The
  key definition table opens with three words per key, the last its part
  count. }
function key_part_count(handle: LongInt): Integer;
var
  r: PKfHandleRecord;
begin
  key_part_count := -1;
  if (handle < 1) or (handle > handle_table_size) then
    Exit;
  r := handle_table^[handle - 1];
  if r <> nil then
    key_part_count := r^.key_table^[3 * r^.current_key + 2];
end;

function too_many_parts(handle: LongInt; count: Integer): Boolean;
var
  wanted: Integer;
begin
  wanted := key_part_count(handle);
  too_many_parts := (count > MAX_STRING_PARTS) or ((wanted >= 0) and (count > wanted));
end;

{ Refuses a call's parts the way the engine refuses a missing one, by
  having the engine do it: kf_is_locked with no first part checks the
  handle, then finds the part missing, and changes nothing else. So
  kf_error and the handle's own code become KF_E_BAD_KEY_LIST (or
  KF_E_BAD_HANDLE for a handle that is not open), as any engine refusal
  leaves them. Returns 0. }
function refuse_parts(handle: LongInt): SmallInt;
begin
  refuse_parts := c_is_locked(handle, PChar(nil));
end;

{ The number of parts before the first nil. }
function pchar_count(const parts: array of PChar): Integer;
var
  i: Integer;
begin
  i := 0;
  while (i <= High(parts)) and (parts[i] <> nil) do
    Inc(i);
  pchar_count := i;
end;

{ ---- The PChar forms. Every pointer is passed; the engine stops at the
  first nil or at the key's part count, whichever comes first. ---- }

function kf_find(handle: SmallInt; var buffer; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_find := refuse_parts(handle);
    Exit;
  end;
  kf_find := c_find(handle, buffer, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

function kf_exists(handle: LongInt; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_exists := refuse_parts(handle);
    Exit;
  end;
  kf_exists := c_exists(handle, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

function kf_is_locked(handle: LongInt; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_is_locked := refuse_parts(handle);
    Exit;
  end;
  kf_is_locked := c_is_locked(handle, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

function kf_find_ge(handle: SmallInt; var buffer; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_find_ge := refuse_parts(handle);
    Exit;
  end;
  kf_find_ge := c_find_ge(handle, buffer, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

function kf_find_le(handle: SmallInt; var buffer; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_find_le := refuse_parts(handle);
    Exit;
  end;
  kf_find_le := c_find_le(handle, buffer, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

function kf_find_prefix(handle: SmallInt; var buffer; p0: PChar; p1: PChar;
  p2: PChar; p3: PChar; p4: PChar; p5: PChar; p6: PChar; p7: PChar;
  p8: PChar; p9: PChar; p10: PChar): SmallInt;
begin
  if too_many_parts(handle, pchar_count([p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10])) then
  begin
    kf_find_prefix := refuse_parts(handle);
    Exit;
  end;
  kf_find_prefix := c_find_prefix(handle, buffer, p0, p1, p2, p3, p4, p5, p6, p7, p8,
    p9, p10);
end;

{ ---- The bracket forms ---- }

type
  { The parts of one call as C strings; unused parts are nil. Each text is
    a long string, so that a part of any length reaches the engine whole
    (the engine takes as much of it as the key part is long). }
  TPartTexts = record
    text: array[0..MAX_STRING_PARTS - 1] of AnsiString;
    ptr: array[0..MAX_STRING_PARTS] of PChar;
  end;

{ False when a part is of a type that is not text, or there are more parts
  than the current key has: the call is then refused (refuse_parts). }
function make_part_texts(handle: LongInt; const parts: array of const;
  out texts: TPartTexts): Boolean;
var
  i, n: Integer;
begin
  make_part_texts := True;
  for i := 0 to MAX_STRING_PARTS do
    texts.ptr[i] := nil;
  n := Length(parts);
  if too_many_parts(handle, n) then
  begin
    make_part_texts := False;
    Exit;
  end;
  for i := 0 to n - 1 do
  begin
    case parts[i].VType of
      vtString: texts.text[i] := parts[i].VString^;
      vtAnsiString: texts.text[i] := AnsiString(parts[i].VAnsiString);
      vtChar: texts.text[i] := parts[i].VChar;
      vtPChar: texts.text[i] := AnsiString(parts[i].VPChar);
    else
      make_part_texts := False;
      Exit;
    end;
    { PChar of an empty long string points at a zero byte, never nil. }
    texts.ptr[i] := PChar(texts.text[i]);
  end;
end;

function handle_record(handle: SmallInt): PKfHandleRecord;
begin
  if (handle >= 1) and (handle <= handle_table_size) then
    handle_record := handle_table^[handle - 1]
  else
    handle_record := nil;
end;

function kf_find(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_find := refuse_parts(handle);
    Exit;
  end;
    kf_find := c_find(handle, buffer, t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

function kf_exists(handle: SmallInt; const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_exists := refuse_parts(handle);
    Exit;
  end;
    kf_exists := c_exists(LongInt(handle), t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

function kf_is_locked(handle: SmallInt;
  const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_is_locked := refuse_parts(handle);
    Exit;
  end;
    kf_is_locked := c_is_locked(LongInt(handle), t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

function kf_find_ge(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_find_ge := refuse_parts(handle);
    Exit;
  end;
    kf_find_ge := c_find_ge(handle, buffer, t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

function kf_find_le(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_find_le := refuse_parts(handle);
    Exit;
  end;
    kf_find_le := c_find_le(handle, buffer, t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

function kf_find_prefix(handle: SmallInt; var buffer;
  const parts: array of const): SmallInt;
var
  t: TPartTexts;
begin
  if not make_part_texts(handle, parts, t) then
  begin
    kf_find_prefix := refuse_parts(handle);
    Exit;
  end;
    kf_find_prefix := c_find_prefix(handle, buffer, t.ptr[0], t.ptr[1],
      t.ptr[2], t.ptr[3], t.ptr[4], t.ptr[5], t.ptr[6], t.ptr[7], t.ptr[8],
      t.ptr[9], t.ptr[10]);
end;

end.

{ binding_layout.pas - prints what the unit Orvanel says about the engine's
  interface: the offset of every handle record field, the record's size,
  every constant, and what handle_record gives for handles that are not
  open. binding_test.cpp compares each line with the C header. }
program BindingLayout;

{$mode objfpc}

uses Orvanel;

var
  r: TKfHandleRecord;

procedure Field(const name: String; var f);
begin
  WriteLn('offset ', name, ' ', PtrUInt(@f) - PtrUInt(@r));
end;

procedure Value(const name: String; v: LongInt);
begin
  WriteLn('value ', name, ' ', v);
end;

begin
  Field('prefix_length', r.prefix_length);
  Field('key_count', r.key_count);
  Field('current_key', r.current_key);
  Field('current_digit', r.current_digit);
  Field('writable', r.writable);
  Field('dos_handle', r.dos_handle);
  Field('key_table', r.key_table);
  Field('min_record_length', r.min_record_length);
  Field('key_type', r.key_type);
  Field('key_length', r.key_length);
  Field('key_parts_index', r.key_parts_index);
  Field('min_short_length', r.min_short_length);
  Field('node_position', r.node_position);
  Field('prefix_node', r.prefix_node);
  Field('record_position', r.record_position);
  Field('next_position', r.next_position);
  Field('file_length', r.file_length);
  Field('prev_link', r.prev_link);
  Field('next_link', r.next_link);
  Field('prefix_digit', r.prefix_digit);
  Field('data_start', r.data_start);
  Field('status', r.status);
  Field('path', r.path);
  Field('last_direction', r.last_direction);
  Field('read_limit', r.read_limit);
  Field('internal', r.internal);
  WriteLn('size record ', SizeOf(TKfHandleRecord));
  WriteLn('size path ', SizeOf(r.path));
  WriteLn('size kf_error ', SizeOf(kf_error));
  WriteLn('size handle_table_size ', SizeOf(handle_table_size));
  WriteLn('size key_found ', SizeOf(key_found));
  Value('ALPHABETIC', ALPHABETIC);
  Value('NUMERIC', NUMERIC);
  Value('ALPHANUMERIC', ALPHANUMERIC);
  Value('ASCII', ASCII);
  Value('KF_ALPHABETIC', KF_ALPHABETIC);
  Value('KF_NUMERIC', KF_NUMERIC);
  Value('KF_ALPHANUMERIC', KF_ALPHANUMERIC);
  Value('KF_ASCII', KF_ASCII);
  Value('KF_STATUS_LOCKED', KF_STATUS_LOCKED);
  Value('KF_STATUS_UNKEYED', KF_STATUS_UNKEYED);
  Value('KF_STATUS_DELETED', KF_STATUS_DELETED);
  Value('KF_OK', KF_OK);
  Value('KF_E_EXISTS', KF_E_EXISTS);
  Value('KF_E_CANT_OPEN', KF_E_CANT_OPEN);
  Value('KF_E_NOT_KEYED_FILE', KF_E_NOT_KEYED_FILE);
  Value('KF_E_KEY_NUMBER', KF_E_KEY_NUMBER);
  Value('KF_E_TOO_MANY_FILES', KF_E_TOO_MANY_FILES);
  Value('KF_E_EMPTY_FILE', KF_E_EMPTY_FILE);
  Value('KF_E_NO_MEMORY', KF_E_NO_MEMORY);
  Value('KF_E_KEY_TABLE', KF_E_KEY_TABLE);
  Value('KF_E_BAD_HANDLE', KF_E_BAD_HANDLE);
  Value('KF_E_ACCESS', KF_E_ACCESS);
  Value('KF_E_READ_ONLY', KF_E_READ_ONLY);
  Value('KF_E_BAD_KEY_LIST', KF_E_BAD_KEY_LIST);
  Value('KF_E_BAD_LENGTH', KF_E_BAD_LENGTH);
  Value('KF_E_NOT_FOUND', KF_E_NOT_FOUND);
  Value('KF_E_READ', KF_E_READ);
  Value('KF_E_END_OF_FILE', KF_E_END_OF_FILE);
  Value('KF_E_NO_CURRENT', KF_E_NO_CURRENT);
  Value('KF_E_START_OF_FILE', KF_E_START_OF_FILE);
  Value('KF_E_LOCKED', KF_E_LOCKED);
  Value('KF_E_NO_PREFIX', KF_E_NO_PREFIX);
  Value('KF_E_NO_PREFIX_SCAN', KF_E_NO_PREFIX_SCAN);
  Value('KF_E_END_OF_KEYS', KF_E_END_OF_KEYS);
  Value('KF_E_START_OF_KEYS', KF_E_START_OF_KEYS);
  Value('KF_E_DELETED', KF_E_DELETED);
  Value('KF_E_NOT_DELETED', KF_E_NOT_DELETED);
  Value('KF_E_REWRITE_DUPLICATE', KF_E_REWRITE_DUPLICATE);
  Value('KF_E_ADD_DUPLICATE', KF_E_ADD_DUPLICATE);
  Value('KF_E_UNDELETE_DUPLICATE', KF_E_UNDELETE_DUPLICATE);
  Value('KF_E_WRITE', KF_E_WRITE);
  Value('KF_E_SYNC', KF_E_SYNC);
  Value('KF_E_KEY_MISMATCH', KF_E_KEY_MISMATCH);
  Value('KF_E_FILE_LIMIT', KF_E_FILE_LIMIT);
  Value('KF_E_REPLACED', KF_E_REPLACED);
  Value('KF_E_TAIL_CUT', KF_E_TAIL_CUT);
  Value('KF_E_BUSY', KF_E_BUSY);
  WriteLn('nil handle_record(0) ', handle_record(0) = nil);
  WriteLn('nil handle_record(-1) ', handle_record(-1) = nil);
  WriteLn('nil handle_record(1) ', handle_record(1) = nil);
end.

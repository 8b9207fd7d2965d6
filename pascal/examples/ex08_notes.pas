{ Title: A record with notes: continuation chains }
{$MODE TP}
{ Example 8. In a file made with the prefix flag, any record can head a
  chain of continuation records: unkeyed records, reached only through
  their chain. Here TAYLOR, RUTH of PEOPLE.fil (made by example 1) gets
  notes. }
program Notes;

uses Strings, Orvanel;

type
  TPerson = record
    Name: array[0..20] of Char;     { key 0 }
    Member: array[0..5] of Char;    { key 1 }
    City: array[0..15] of Char;
    Phone: array[0..12] of Char;
  end;
  { A chain holds the person and the notes, so the buffer takes both. }
  TAnyRecord = record
    case Integer of
      0: (Person: TPerson);
      1: (Text: array[0..79] of Char);   { a note: text and a zero byte }
  end;

var
  F: Integer;
  R: TAnyRecord;

{ kf_append_continuation puts the new record into the chain right behind
  the current record, and makes the new one current: calls in a row
  append in order. }
procedure AddNote(const S: String);
var
  Note: TAnyRecord;
begin
  StrPCopy(Note.Text, Copy(S, 1, 79));
  if kf_append_continuation(F, Note, StrLen(Note.Text) + 1) = 0 then
    WriteLn('Error ', kf_error, ' appending a note');
end;

function FindTaylor: Boolean;
begin
  FindTaylor := kf_find(F, R, 'TAYLOR, RUTH', nil) > 0;
end;

procedure ListNotes;
var
  N: Integer;
begin
  if not FindTaylor then
    Exit;
  WriteLn(R.Person.Name, ':');
  { The end of the chain is a result of 0 with kf_error 0. }
  N := kf_next_continuation(F, R);
  while N > 0 do
  begin
    WriteLn('  ', R.Text);
    N := kf_next_continuation(F, R);
  end;
  if kf_error <> KF_OK then
    WriteLn('Error ', kf_error);
end;

begin
  F := kf_open('PEOPLE', 1, 0);
  if F = 0 then
  begin
    WriteLn('Cannot open PEOPLE.fil (error ', kf_error,
      '): run example 1 first');
    Halt(1);
  end;
  { The handle record shows the current record's links: next_link is
    not 0 when it heads a chain already. }
  if FindTaylor and (handle_record(F)^.next_link <> 0) then
  begin
    WriteLn('TAYLOR, RUTH has notes already');
    ListNotes;
  end
  else
  begin
    AddNote('Joined the club in 1987');
    AddNote('Leads the Tuesday walks');
    ListNotes;
    { Insert behind the first note: make that note current first. }
    if FindTaylor and (kf_next_continuation(F, R) > 0) then
      AddNote('Walked 1000 miles in 1990');
    WriteLn('After inserting behind the first note:');
    ListNotes;
    { ListNotes stopped on the last note: go back to the chain's head,
      which has no previous record (prev_link 0). }
    WriteLn('Backwards:');
    while kf_prev_continuation(F, R) > 0 do
      if handle_record(F)^.prev_link <> 0 then
        WriteLn('  ', R.Text)
      else
        WriteLn('  and the head: ', R.Person.Name);
    { Deleting a note takes it out of the chain; its neighbours are
      linked to each other. kf_delete needs the record's data: R. }
    if FindTaylor and (kf_next_continuation(F, R) > 0)
      and (kf_next_continuation(F, R) > 0) then
      kf_delete(F, R);
    WriteLn('After deleting the second note:');
    ListNotes;
  end;
  kf_close(F);
end.

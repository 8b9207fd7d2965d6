{ orvanelconsole.pas - the PC screen and keyboard for Free Pascal programs
  that let the user type a key with kf_input_key or kf_input_part.

  This unit binds the console library (libkfconsole, console/kf_console.h)
  and links it; the unit Orvanel declares kf_input_key and kf_input_part.
  A program opens the console, works, and closes it:

      if kf_console_open = 0 then Halt(1);   (no terminal to take)
      Write('Name: ');
      N := kf_input_key(F, Person, @Typed, nil);
      kf_console_close;

  While the console is open, the terminal shows the PC screen and reads its
  keys as a PC keyboard, and the program's Output (Write, WriteLn) goes onto
  that screen at the cursor, as a DOS program's does; a line end starts a
  new line there. Input and ErrOutput are not redirected: read keys with
  kf_input_key and kf_input_part only, and write no errors meanwhile. Once
  closed, Output is the terminal again, and the terminal's own screen, with
  what the program wrote before, comes back. A program that ends with the
  console open (Halt, or the end of its main block) closes it on the way
  out.

  Linking: besides libkf, the unit asks for libkfconsole; both are found in
  the folder that -Fl names. }

unit OrvanelConsole;

{$mode objfpc}{$H-}

interface

uses Orvanel;

{$linklib kfconsole}

const
  { kf_error of kf_console_open when standard input or output is not a
    terminal, and of kf_input_key and kf_input_part while no console is
    open. kf_strerror does not know it. }
  KF_E_NO_CONSOLE = 70;

{ Takes the terminal as the PC screen and keyboard, and sends Output there.
  1 when the console is open (also when it already was); 0 with kf_error
  KF_E_NO_CONSOLE when there is no terminal to take (Output is then left
  as it was). }
function kf_console_open: SmallInt;

{ Gives the terminal back and Output with it. Nothing when not open. }
procedure kf_console_close;

{ Writes a zero-terminated text onto the PC screen at the cursor (to the
  terminal while no console is open). Write and WriteLn come the same way. }
procedure kf_console_write(text: PChar); cdecl; external name 'kf_console_write';

implementation

function console_open: SmallInt; cdecl; external name 'kf_console_open';
procedure console_close; cdecl; external name 'kf_console_close';
procedure console_write_bytes(bytes: PChar; count: LongInt);
  cdecl; external name 'kf_console_write_bytes';

var
  console_is_open: Boolean = False;

{ Output's text file driver while the console is open: every buffer that
  Write and WriteLn fill goes to the console at once. }
function output_to_console(var t: TextRec): LongInt;
begin
  if t.BufPos > 0 then
    console_write_bytes(PChar(t.BufPtr), t.BufPos);
  t.BufPos := 0;
  output_to_console := 0;
end;

function open_console_output(var t: TextRec): LongInt;
begin
  t.InOutFunc := @output_to_console;
  t.FlushFunc := @output_to_console;
  t.CloseFunc := @output_to_console;
  open_console_output := 0;
end;

{ Output anew: through the console, or the program's standard output. }
procedure reopen_output(to_console: Boolean);
begin
  Close(Output);
  Assign(Output, '');
  if to_console then
    TextRec(Output).OpenFunc := @open_console_output;
  Rewrite(Output);
end;

function kf_console_open: SmallInt;
begin
  if console_is_open then
  begin
    kf_console_open := 1;
    Exit;
  end;
  { What was written before stays on the terminal's own screen. }
  Flush(Output);
  kf_console_open := console_open;
  if kf_console_open = 1 then
  begin
    console_is_open := True;
    reopen_output(True);
  end;
end;

procedure kf_console_close;
begin
  if not console_is_open then
    Exit;
  reopen_output(False);
  console_close;
  console_is_open := False;
end;

finalization
  kf_console_close;
end.

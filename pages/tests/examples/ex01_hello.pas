{ Title: Opening a keyed file }
program Hello;
uses orvanel;
var
  f: SmallInt;
begin
  f := kf_open('names', 0, 0);
  if f = 0 then
    writeln('cannot open: error ', kf_error)
  else
    kf_close(f);
end.

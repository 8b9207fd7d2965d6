{ Title: Counting records }
program Count;
uses orvanel;
var
  f: SmallInt;
  n: LongInt;
  i: Integer;
begin
  { step 8 }
  { step 9 }
  { step 10 }
  { step 11 }
  { step 12 }
  { step 13 }
  { step 14 }
  { step 15 }
  { step 16 }
  { step 17 }
  { step 18 }

  f := kf_open('names', 0, 0);
  n := kf_count_records(f, 1);
  writeln('live records: ', n, ' (100% of them keyed?)');
  i := 23;   { trailing blanks stay }   
  i := 24;   { trailing blanks stay }   
  i := 25;   { trailing blanks stay }   
  i := 26;   { trailing blanks stay }   
  i := 27;   { trailing blanks stay }   
  i := 28;   { trailing blanks stay }   
  i := 29;   { trailing blanks stay }   
  i := 30;   { trailing blanks stay }   
  i := 31;   { trailing blanks stay }   
  i := 32;   { trailing blanks stay }   
  i := 33;   { trailing blanks stay }   
  i := 34;   { trailing blanks stay }   
  i := 35;   { trailing blanks stay }   
  i := 36;   { trailing blanks stay }   
  i := 37;   { trailing blanks stay }   
  i := 38;   { trailing blanks stay }   
  i := 39;   { trailing blanks stay }   
  i := 40;   { trailing blanks stay }   
  i := 41;   { trailing blanks stay }   
  i := 42;   { trailing blanks stay }   
  i := 43;   { trailing blanks stay }   
end.

s = "Hello, World"
Out Len(s), Left(s, 3), Right(s, 3), Mid(s, 2, 4), InStr(1, s, "o"), InStrRev(s, "o")
Out UCase(s), LCase(s), Replace(s, "l", "L", 1, 2), StrReverse(s), Trim("  x "), Space(3) & "|"
Out Split("a,b,,c", ","), Join(Array(1, 2), "-"), StrComp("a", "B", 1), String(3, "z")
Out CInt("12"), CLng(3.5), CDbl("1.5e3"), CBool(1), CStr(Null & ""), CByte(255), CCur(1.23456)
Out Hex(255), Oct(8), Asc("A"), Chr(66), AscW("€"), ChrW(8364), Abs(-3), Sgn(-2), Int(-2.5), Fix(-2.5), Round(2.567, 2)
Out Sqr(16), Exp(1), Log(10), Sin(0), Atn(1), Rnd() < 1, 7 \ 2, 7 Mod -3, 2 ^ 10, &HFF, &O17
Out Now() > #1/1/2000#, DateAdd("d", 1, #2024-02-28#), DateDiff("m", #1/31/2024#, #3/1/2024#), DatePart("ww", Date())
Out Year(#12/31/1999 23:59:59#), Month(Date), Day(Date), Hour(Time), Weekday(Date), MonthName(2), WeekdayName(1)
Out FormatNumber(1234.5678, 2), FormatCurrency(3), FormatPercent(0.25), FormatDateTime(Now, 2), IsNumeric("1e5"), IsDate("2024-01-01")
Out TypeName(Empty), IsEmpty(x), IsNull(Null), IsObject(Nothing), Filter(Array("ab", "cd"), "a")(0), DateSerial(2024, 13, 1), TimeSerial(25, 0, 0)

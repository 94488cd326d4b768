On Error Resume Next
x = 1 / 0
Out Err.Number, Err.Description, Err.Source
Err.Clear
Err.Raise 513, "me", "mine"
Out Err.Number
On Error GoTo 0
Execute "y = 6 * 7"
ExecuteGlobal "Function G() : G = ""g"" : End Function"
Out Eval("y + 1"), G()
With New RegExp
  .Pattern = "(a+)(b*)" : .Global = True : .IgnoreCase = True
  For Each m In .Execute("aab AB b") : Out m.Value, m.FirstIndex, m.SubMatches(0) : Next
  Out .Replace("aab", "$2$1"), .Test("x")
End With
Set d = CreateObject("Scripting.Dictionary")
d.Add "k", 1 : d("j") = 2 : d.CompareMode = 1
Out d.Count, d.Exists("K"), Join(d.Keys, ","), d.Item("k")
d.Remove "k" : d.RemoveAll

Option Explicit
Dim i, j, s, a(3), d
For i = 1 To 10 Step 2
  If i Mod 3 = 0 Then s = s & i ElseIf i > 7 Then Exit For Else s = s & "-"
Next
Do While j < 5 : j = j + 1 : Loop
Do : j = j - 1 : Loop Until j <= 0
While j < 3 : j = j + 1 : Wend
Select Case j
  Case 1, 2 : Out "low"
  Case 3, 4, 5 : Out "mid"
  Case Is > 5 : Out "high"
  Case Else : Out "none"
End Select
For Each i In Array(1, "x", Null, Empty, 2.5)
  Out TypeName(i), VarType(i)
Next
ReDim Preserve a(5)
a(5) = UBound(a) : Out a(5), LBound(a), IsArray(a)

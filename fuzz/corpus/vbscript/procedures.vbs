Function Fact(n)
  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
End Function
Sub Swap(ByRef a, ByVal b)
  Dim t : t = a : a = b : b = t
End Sub
Class Counter
  Private count_
  Public Name
  Private Sub Class_Initialize() : count_ = 0 : End Sub
  Private Sub Class_Terminate() : Out "bye " & Name : End Sub
  Public Property Get Count() : Count = count_ : End Property
  Public Property Let Count(v) : count_ = v : End Property
  Public Default Function Add(n) : count_ = count_ + n : Set Add = Me : End Function
End Class
Dim c, x, y : Set c = New Counter
c.Name = "c" : c.Add(2).Add 3 : c.Count = c.Count * 2
x = 1 : y = 2 : Swap x, y
Out Fact(10), c.Count, x, y
Set f = GetRef("Fact") : Out f(5)
Set c = Nothing

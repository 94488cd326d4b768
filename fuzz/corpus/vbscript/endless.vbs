On Error Resume Next
Do
  x = x + 1
  y = 1 / 0
Loop

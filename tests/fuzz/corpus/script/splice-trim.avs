a = BlankClip(length=10, width=8, height=8)
b = a.Trim(2, 5) + a.Trim(0, -3) ++ a.Trim(7, end=8)
return b.Subtitle("x", x=2, y=2)

# comment
w = 4 * (2 + 2)
c = BlankClip(length=w > 10 ? 3 : 4, width=w, height=2, pixel_type="YUY2")
c = c.Trim(1, length=2)
c

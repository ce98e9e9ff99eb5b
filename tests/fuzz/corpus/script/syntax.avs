a = BlankClip(length=3, width=16, height=8, fps=29.97, color=$FF00FF, pixel_type="YUY2") \
  ++ BlankClip(length=2, width=16, height=8, pixel_type="YUY2")
\ .Trim(0, -1)
s = """a "quoted" text""" + "!"
return (a.FrameCount() > 2 && !false) ? a.Subtitle(s, x=-3, y=2.5, size=12, text_color=$80FFFFFF) : a

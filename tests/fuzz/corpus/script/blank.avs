BlankClip(length=5, width=16, height=8, fps=25, color=$FF8000, pixel_type="YV12")

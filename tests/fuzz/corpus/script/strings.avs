s = "a" + """b "q" c"""
BlankClip(length=Width(BlankClip(width=32)), width=16, height=16).Subtitle(s, align=5)

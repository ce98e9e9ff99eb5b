BlankClip(length=4)
Trim(0, \
 2)

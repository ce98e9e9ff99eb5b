x = ((((1 + 2) * 3 - -4) / 2) % 5
src.Trim(x, length=2)
# comment /* not a block */
/* block
comment */

zelo_source = src
zelo_result = BlankClip(zelo_source, 0)
zelo_result = zelo_result + zelo_source.Trim(1,9)
zelo_result = zelo_result + zelo_source.Trim(20,0)
zelo_result

Import("/recordings/show/source.avs")
zelo_source = last
zelo_result = BlankClip(zelo_source, 0)
zelo_result = zelo_result + zelo_source.Trim(0,99)
zelo_result = zelo_result + zelo_source.Trim(800,1999)
zelo_result = zelo_result + zelo_source.Trim(2500,0)
zelo_result

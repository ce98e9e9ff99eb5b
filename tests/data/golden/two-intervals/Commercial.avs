Import("/recordings/show/source.avs")
zelo_source = last
zelo_result = BlankClip(zelo_source, 0)
zelo_result = zelo_result + zelo_source.Trim(100,799)
zelo_result = zelo_result + zelo_source.Trim(2000,2499)
zelo_result

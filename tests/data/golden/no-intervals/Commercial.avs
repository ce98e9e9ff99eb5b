Import("/recordings/show/source.avs")
zelo_source = last
zelo_result = BlankClip(zelo_source, 0)
zelo_result

Import("/recordings/show/source.avs")
zelo_source = last

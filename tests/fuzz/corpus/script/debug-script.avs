Import("source.avs")
zelo_source = last
zelo_result = BlankClip(zelo_source, 0)
zelo_result = zelo_result + 								 Subtitle(zelo_source.Trim(0,99), "Programme")
zelo_result = zelo_result + 						 Subtitle(zelo_source.Trim(100,0), "Commercial")
zelo_result

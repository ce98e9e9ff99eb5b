Import("/recordings/show/source.avs")
zelo_source = last
zelo_result = BlankClip(zelo_source, 0)
zelo_result = zelo_result + 								 Subtitle(zelo_source.Trim(0,99), "Programme")
zelo_result = zelo_result + 								 Subtitle(zelo_source.Trim(100,799), "Commercial")
zelo_result = zelo_result + 								 Subtitle(zelo_source.Trim(800,1999), "Programme")
zelo_result = zelo_result + 								 Subtitle(zelo_source.Trim(2000,2499), "Commercial")
zelo_result = zelo_result + 						 Subtitle(zelo_source.Trim(2500,0), "Programme")
zelo_result

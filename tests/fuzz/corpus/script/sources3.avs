AVISource("missing.avi")
FFMpegSource("x.mkv")

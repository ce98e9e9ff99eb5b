Import("missing.avs")

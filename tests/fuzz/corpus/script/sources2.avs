DirectShowSource("missing.ts")

// Placeholder until the BMP writer lands.
#include "videolib/tzBmpWriter.h"

int tzBmpWriter::Open(const char*, int, int) { return 2; }
int tzBmpWriter::WriteVideoFrame(const tzVideoFrame&) { return 2; }
int tzBmpWriter::WriteFrame(const unsigned char*) { return 2; }
void tzBmpWriter::GetDescription(char* text, int size) { if (text && size > 0) text[0] = 0; }
void tzBmpWriter::GetErrorText(int, char* text, int size) { if (text && size > 0) text[0] = 0; }
int tzBmpWriter::Close() { path.reset(); width = height = rowSize = 0; return 0; }

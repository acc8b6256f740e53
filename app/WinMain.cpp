// The program's entry point.
#include "windows.h"

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }

// Messages and key injection.
#pragma once
#include "wintypes.h"

constexpr UINT MB_OK = 0x00000000;
constexpr int IDOK = 1;
// Shows text with caption and waits for the user; returns the button pressed.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

constexpr BYTE VK_OFF = 0xDF;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
// Injects a key press (dwFlags 0) or release (KEYEVENTF_KEYUP). VK_OFF pressed then released
// suspends the device.
void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);

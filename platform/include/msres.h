// Resource tables: the records a module's dialog templates and icons are written in, and how a
// module's resource table becomes known under its module handle (what the resource compiler and
// the linker do for an image on the handheld). Nothing here is the handheld's own API: the MS_
// and Ms prefixes mark it as this platform's.
#pragma once
#include "winuser.h"

// One control of a dialog template: its ID, window class ("BUTTON", "EDIT", "STATIC", "COMBOBOX",
// "msctls_updown32"), text, position and size in dialog units, and style bits.
struct MS_RESDIALOGITEM {
  WORD id;
  LPCWSTR windowClass;
  LPCWSTR text;
  short x, y, cx, cy;
  DWORD style;
};

// A dialog template: its controls in template order, which is also their creation and tab order.
struct MS_RESDIALOG {
  WORD id;
  DWORD style;
  short x, y, cx, cy;
  LPCWSTR caption;
  LPCWSTR fontName;
  WORD fontPoints;
  const MS_RESDIALOGITEM* items;
  WORD itemCount;
};

// An icon group: the base name of its image files ("<name>.svg", "<name>-<size>.png"), which
// are installed in lib/morrowset/icons/ beside the renderer modules.
struct MS_RESICON {
  WORD id;
  LPCSTR name;
};

struct MS_RESOURCETABLE {
  const MS_RESDIALOG* dialogs;
  WORD dialogCount;
  const MS_RESICON* icons;
  WORD iconCount;
};

// Makes table the resources of hModule; the table must outlive the process. A module's table is
// registered once, during static initialisation. FALSE with ERROR_INVALID_PARAMETER for a null
// module or table, or ERROR_ALREADY_EXISTS when hModule has one already.
[[nodiscard]] BOOL MsRegisterResourceTable(HMODULE hModule, const MS_RESOURCETABLE* table);

# The layering test: every source folder includes only what its layer may see.
#   cmake -DSOURCE_DIR=<repository> -P CheckLayering.cmake
# Prints one line for each include outside its folder's row below and fails if there is any.
# The build's walls (cmake/MorrowsetLibrary.cmake) stop most such includes from compiling; this
# also catches what include paths cannot: a system header, a relative path, a folder's own
# sources reaching up, and a folder no row covers.

# One row per folder (the longest folder that holds a file is its row):
#   folder | system headers it may include | project headers it may include
# System headers: "std" is the C++ standard library only (no POSIX, SQLite, Qt or ncurses), "any"
# is anything installed. Project headers: "surface" is the Win32-style surface in
# platform/include ("windows.h"), "classlib" its class-library headers (afx*.h), a folder allows
# "<folder>/Header.h" (or names one header exactly), and "*" allows every header of the tree.
# What the device's service and tool share: the headers of device/ itself, not its subfolders;
# and the two entries of the service that the tool's main runs.
set(device_shared "device/Records.h device/Report.h device/ServiceErrors.h device/WallTime.h")
set(service_entries "device/service/Service.h device/service/OrphanedLead.h")
set(rows
  "schedule         | std | surface schedule"
  "store            | std | surface schedule store"
  "res              | std | surface res"
  "editor           | std | surface classlib schedule store res editor"
  "app              | std | surface classlib schedule store editor res app"
  "platform/include | std | surface classlib"
  "platform/core    | any | surface platform/core"
  "platform/host    | any | surface platform/core platform/host"
  # The store starts no program and tells no service: of the host plumbing it takes only what it
  # stores with.
  "platform/notify  | any | surface platform/core platform/host/ProcessStat.h platform/host/TimeZones.h platform/host/UniqueFd.h platform/notify"
  "platform/client  | any | surface platform/core platform/host platform/notify platform/client"
  "platform/power   | any | surface platform/core platform/host platform/notify platform/power"
  "platform/power/helper | any | platform/power/AlarmTimer.h platform/power/WakeProtocol.h"
  "platform/system  | any | surface platform/core platform/host platform/notify platform/client platform/power platform/system"
  "platform/ui      | any | surface classlib platform/core platform/host platform/notify platform/client platform/power platform/system platform/ui"
  "platform/ui/qt   | any | platform/ui/RendererModule.h platform/ui/qt"
  "platform/ui/terminal | any | platform/ui/RendererModule.h platform/ui/terminal"
  "platform/crt     | any | surface platform/core platform/host platform/notify platform/client platform/power platform/system platform/crt"
  "device           | any | surface platform ${device_shared}"
  "device/service   | any | surface platform ${device_shared} device/service"
  "device/tool      | any | surface platform ${device_shared} device/tool ${service_entries}"
  "tests            | any | *"
  "bench            | any | *"
)
# Third-party headers that belong to one place even where system headers are otherwise free.
set(sqlite_folders platform/notify)

set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
  mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf
  string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version)

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "CheckLayering: pass -DSOURCE_DIR=<repository>")
endif()

set(row_folders)
foreach(row ${rows})
  string(REGEX MATCH "^([^ |]+) *\\| *([a-z]+) *\\| *(.*)$" parsed "${row}")
  if(NOT parsed)
    message(FATAL_ERROR "CheckLayering: a row does not read folder | system | project: ${row}")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  list(APPEND row_folders "${folder}")
  set(system_of_${folder} "${CMAKE_MATCH_2}")
  string(REPLACE " " ";" allowed "${CMAKE_MATCH_3}")
  set(project_of_${folder} "${allowed}")
endforeach()

# The sources: every C++ file outside hidden folders and build folders (build*, as .gitignore
# names them, or a folder holding a CMakeCache.txt), which hold generated and compiler-probe
# sources, and script/package's copy of the tree.
file(GLOB top RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(files)
foreach(entry ${top})
  if(entry MATCHES "^\\." OR entry MATCHES "^build" OR NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}"
     OR EXISTS "${SOURCE_DIR}/${entry}/CMakeCache.txt")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/${entry}/*.h" "${SOURCE_DIR}/${entry}/*.hpp" "${SOURCE_DIR}/${entry}/*.cpp"
    "${SOURCE_DIR}/${entry}/*.cc" "${SOURCE_DIR}/${entry}/*.inc")
  list(APPEND files ${found})
endforeach()
list(SORT files)

set(violations 0)
set(checked 0)
function(violation file text why)
  message("${file}: #include ${text}: ${why}")
  math(EXPR count "${violations} + 1")
  set(violations ${count} PARENT_SCOPE)
endfunction()

foreach(file ${files})
  set(row "")
  foreach(folder ${row_folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${row}" best)
    if(file MATCHES "^${folder}/" AND length GREATER best)
      set(row "${folder}")
    endif()
  endforeach()
  if(NOT row)
    message("${file}: no layering row covers this folder (add one to cmake/CheckLayering.cmake)")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  set(system "${system_of_${row}}")
  set(project "${project_of_${row}}")
  string(REPLACE ";" ", " project_text "${project}")

  if("*" IN_LIST project)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    math(EXPR checked "${checked} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)([>\"])")
      string(STRIP "${line}" line)
      message("${file}: ${line}: not a plain <header> or \"header\" include")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    set(opening "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(text "${CMAKE_MATCH_1}${name}${CMAKE_MATCH_3}")

    # A header of the tree, however it is spelt; else a system header.
    set(in_tree FALSE)
    if(opening STREQUAL "\"" OR EXISTS "${SOURCE_DIR}/platform/include/${name}"
       OR (name MATCHES "/" AND EXISTS "${SOURCE_DIR}/${name}"))
      set(in_tree TRUE)
    endif()

    if(NOT in_tree)
      if(system STREQUAL "std" AND NOT name IN_LIST standard_headers)
        violation("${file}" "${text}" "${row} may include only C++ standard headers")
      elseif(name STREQUAL "sqlite3.h")
        set(sqlite_ok FALSE)
        foreach(folder ${sqlite_folders})
          if(row STREQUAL folder OR row MATCHES "^${folder}/")
            set(sqlite_ok TRUE)
          endif()
        endforeach()
        if(NOT sqlite_ok)
          violation("${file}" "${text}" "SQLite belongs to platform/notify")
        endif()
      endif()
      continue()
    endif()

    if(name MATCHES "(^|/)\\.\\.(/|$)" OR name MATCHES "^/")
      violation("${file}" "${text}" "a relative or absolute path (include as \"folder/Header.h\")")
    elseif(NOT name MATCHES "/")
      if(NOT EXISTS "${SOURCE_DIR}/platform/include/${name}")
        violation("${file}" "${text}" "not a surface header (include as \"folder/Header.h\")")
      elseif(name MATCHES "^afx" AND NOT "classlib" IN_LIST project)
        violation("${file}" "${text}" "${row} may not use the class library (it may include ${project_text})")
      elseif(NOT name MATCHES "^afx" AND NOT "surface" IN_LIST project)
        violation("${file}" "${text}" "${row} may include only ${project_text}")
      endif()
    else()
      set(allowed FALSE)
      foreach(prefix ${project})
        string(FIND "${name}" "${prefix}/" at)
        if(at EQUAL 0 OR name STREQUAL prefix)
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        violation("${file}" "${text}" "${row} may include only ${project_text}")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH files file_count)
if(violations GREATER 0)
  message(FATAL_ERROR "layering: ${violations} include(s) outside their folder's row")
endif()
message("layering: ${checked} includes checked in ${file_count} files, each within its folder's row")

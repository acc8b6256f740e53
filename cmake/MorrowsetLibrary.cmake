# The walls between folders: each folder's library exports only its own public headers.
#
# A folder's headers are included from the repository root ("store/NotificationStore.h"), but no
# target is given the root itself: that would let any folder include any header. Instead each
# library gets an include tree of its own in the build folder,
#   <build>/exports/<library>/<folder>/<Header>.h   a link to each public header, for its users
#   <build>/own/<library>/<folder>                  a link to the folder, for its own sources
# and a library sees another folder's headers only by linking that folder's library.
#
# Adding a folder is one call in its CMakeLists.txt (and one add_subdirectory above it):
#
#   morrowset_library(<library>
#     [FOLDER <folder>]              the folder, relative to the repository root; default: this one
#     [SOURCES <file>...]            default: every .cpp in the folder (none: a headers-only library)
#     [EXCLUDE <file>...]            sources left out, e.g. the file that holds an executable's main
#     [PRIVATE_HEADERS <file>...]    headers only the folder's own sources see
#     [DEPENDS <target>...]          libraries the folder's public headers include
#     [PRIVATE_DEPENDS <target>...]) libraries only its sources include or call
#
# For example editor/CMakeLists.txt, for a folder whose header uses the schedule's and the
# surface's, and whose sources call the store and use the resource IDs:
#   morrowset_library(editor DEPENDS schedule platform_surface PRIVATE_DEPENDS store res_ids)
#
# A system-layer folder (schedule, store, app, editor, res) depends on platform_surface, the
# Win32-style calls' declarations with no implementation behind them; the executable that links
# it picks the implementation (platform for the program, a double for a unit test), so a call
# that the chosen implementation lacks fails to link. Which folder may include what is checked
# by the layering test (cmake/CheckLayering.cmake): add the new folder's row there too. A folder
# below platform/ links the platform library under it instead (platform/CMakeLists.txt).

# Makes `link` a symbolic link to `target`, leaving one that already is.
function(morrowset_symlink target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# Keeps `dir` holding exactly a link to each of `headers` (files of `source_folder`).
function(morrowset_link_headers dir source_folder)
  set(wanted)
  foreach(header ${ARGN})
    get_filename_component(name ${header} NAME)
    list(APPEND wanted ${dir}/${name})
    morrowset_symlink(${source_folder}/${name} ${dir}/${name})
  endforeach()
  file(GLOB present LIST_DIRECTORIES false ${dir}/*)
  foreach(link ${present})
    if(NOT link IN_LIST wanted)
      file(REMOVE ${link})
    endif()
  endforeach()
endfunction()

# Lets the sources of `target` (a library or an executable) include every header of `folder`,
# private ones too, as "<folder>/<Header>.h".
function(morrowset_own_folder target folder)
  set(own ${PROJECT_BINARY_DIR}/own/${target})
  morrowset_symlink(${PROJECT_SOURCE_DIR}/${folder} ${own}/${folder})
  target_include_directories(${target} BEFORE PRIVATE ${own})
endfunction()

function(morrowset_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "FOLDER" "SOURCES;EXCLUDE;PRIVATE_HEADERS;DEPENDS;PRIVATE_DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morrowset_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_FOLDER)
    file(RELATIVE_PATH arg_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(source_folder ${PROJECT_SOURCE_DIR}/${arg_FOLDER})

  if(NOT arg_SOURCES)
    file(GLOB arg_SOURCES CONFIGURE_DEPENDS ${source_folder}/*.cpp)
  endif()
  foreach(excluded ${arg_EXCLUDE})
    list(FILTER arg_SOURCES EXCLUDE REGEX "/${excluded}$")
  endforeach()

  file(GLOB headers CONFIGURE_DEPENDS ${source_folder}/*.h)
  foreach(private ${arg_PRIVATE_HEADERS})
    if(NOT EXISTS ${source_folder}/${private})
      message(FATAL_ERROR "morrowset_library(${name}): no private header ${arg_FOLDER}/${private}")
    endif()
    list(FILTER headers EXCLUDE REGEX "/${private}$")
  endforeach()
  set(exports ${PROJECT_BINARY_DIR}/exports/${name})
  morrowset_link_headers(${exports}/${arg_FOLDER} ${source_folder} ${headers})

  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} INTERFACE ${exports})
    morrowset_own_folder(${name} ${arg_FOLDER})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE ${arg_PRIVATE_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${exports})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS} ${arg_PRIVATE_DEPENDS})
  endif()
endfunction()

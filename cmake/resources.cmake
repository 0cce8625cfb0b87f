# Program resources (bitmaps, PNG images, dialog templates) from .rc files.
#
#   zorv_add_resources(<target> <file.rc>...)
#
# Windows build: the .rc files are compiled by windres and linked into the executable.
# Host build: the BITMAP and PNG lines of the .rc files are embedded into the executable
# (.incbin) with a table that registers them with the platform layer at start-up; dialog
# templates are not needed there. File names in an .rc are relative to its own folder.

function(zorv_add_resources target)
  if(WIN32)
    foreach(rc ${ARGN})
      get_filename_component(rc_abs ${rc} ABSOLUTE)
      get_filename_component(rc_dir ${rc_abs} DIRECTORY)
      target_sources(${target} PRIVATE ${rc_abs})
      set_property(SOURCE ${rc_abs} APPEND PROPERTY COMPILE_OPTIONS "-I${rc_dir}")
    endforeach()
    return()
  endif()

  set(asm "")
  set(decls "")
  set(entries "")
  set(files "")
  set(n 0)
  string(MAKE_C_IDENTIFIER ${target} prefix)
  foreach(rc ${ARGN})
    get_filename_component(rc_abs ${rc} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc_abs})
    file(STRINGS ${rc_abs} lines)
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*([0-9]+)[ \t]+(BITMAP|PNG|\"PNG\")[ \t]+\"([^\"]+)\"")
        set(id ${CMAKE_MATCH_1})
        set(kind ${CMAKE_MATCH_2})
        get_filename_component(path "${CMAKE_MATCH_3}" ABSOLUTE BASE_DIR ${rc_dir})
        if(NOT EXISTS ${path})
          message(FATAL_ERROR "${rc}: resource ${id}: no file ${path}")
        endif()
        set(sym "zres_${prefix}_${n}")
        string(APPEND asm "    \".global ${sym}\\n.hidden ${sym}\\n${sym}:\\n.incbin \\\"${path}\\\"\\n\"\n")
        string(APPEND asm "    \".global ${sym}_end\\n.hidden ${sym}_end\\n${sym}_end:\\n.byte 0\\n.balign 4\\n\"\n")
        string(APPEND decls "extern \"C\" const unsigned char ${sym}[], ${sym}_end[];\n")
        if(kind STREQUAL "BITMAP")
          string(APPEND entries "    {RT_BITMAP, ${id}, ${sym}, ${sym}_end},\n")
        else()
          string(APPEND entries "    {L\"PNG\", ${id}, ${sym}, ${sym}_end},\n")
        endif()
        list(APPEND files ${path})
        math(EXPR n "${n} + 1")
      endif()
    endforeach()
  endforeach()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from the resource scripts of ${target}; do not edit.
#include \"zplatform.h\"

__asm__(\".section .rodata\\n.balign 4\\n\"
${asm}    \".previous\\n\");

${decls}
namespace {
const zhost::ResourceEntry kResources[] = {
${entries}};
struct Registrar {
    Registrar() { zhost::RegisterResources(kResources, sizeof(kResources) / sizeof(kResources[0])); }
} registrar;
} // namespace
" @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# Program resources (bitmaps, PNG images, dialog templates) from .rc files.
#
#   zorv_add_resources(<target> <file.rc>...)
#
# Windows build: the .rc files are compiled by windres and linked into the executable.
# Host build: the BITMAP and PNG lines of the .rc files are embedded into the executable
# (.incbin), and the DIALOG / DIALOGEX blocks become tables of templates, both registered
# with the platform layer at start-up. File names in an .rc are relative to its own folder.
#
# Dialog blocks may hold STYLE, EXSTYLE, CAPTION and FONT, and between BEGIN and END only
# CONTROL lines (text or resource number, id, "class", style, x, y, cx, cy[, exstyle]).
# Styles are C expressions of the platform's constants joined by "|", with rc's "NOT X";
# as the resource compiler does, a control starts from WS_CHILD | WS_VISIBLE, a dialog
# without STYLE from WS_POPUP | WS_BORDER | WS_SYSMENU, CAPTION adds WS_CAPTION and FONT
# adds DS_SETFONT.

# A style expression of an .rc as a C++ expression, applied to `start` from left to right.
function(_zorv_rc_style out start text)
  set(expr "static_cast<DWORD>(${start})")
  string(REPLACE "|" ";" terms "${text}")
  foreach(term ${terms})
    string(STRIP "${term}" term)
    if(term STREQUAL "")
      continue()
    endif()
    if(term MATCHES "^NOT[ \t]+(.+)$")
      set(expr "(${expr} & ~static_cast<DWORD>(${CMAKE_MATCH_1}))")
    else()
      set(expr "(${expr} | static_cast<DWORD>(${term}))")
    endif()
  endforeach()
  set(${out} "${expr}" PARENT_SCOPE)
endfunction()

# An rc string's content as the content of a C++ wide literal ("" is a quote in rc).
function(_zorv_rc_text out text)
  string(REPLACE "\"\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(zorv_add_resources target)
  if(WIN32)
    foreach(rc ${ARGN})
      get_filename_component(rc_abs ${rc} ABSOLUTE)
      get_filename_component(rc_dir ${rc_abs} DIRECTORY)
      target_sources(${target} PRIVATE ${rc_abs})
      # Names shared with the programs come from their headers, by path from the source root.
      set_property(SOURCE ${rc_abs} APPEND PROPERTY COMPILE_OPTIONS "-I${rc_dir}" "-I${CMAKE_SOURCE_DIR}")
    endforeach()
    return()
  endif()

  set(asm "")
  set(decls "")
  set(entries "")
  set(files "")
  set(n 0)
  set(dialogs "")
  set(dialog_arrays "")
  set(ndialogs 0)
  string(MAKE_C_IDENTIFIER ${target} prefix)
  foreach(rc ${ARGN})
    get_filename_component(rc_abs ${rc} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc_abs})
    file(STRINGS ${rc_abs} lines)
    set(state none)
    foreach(line ${lines})
      string(STRIP "${line}" stripped)
      if(NOT state STREQUAL "none")
        if(stripped STREQUAL "" OR stripped MATCHES "^//")
          continue()
        endif()
      endif()
      if(state STREQUAL "header")
        if(stripped MATCHES "^STYLE[ \t]+(.+)$")
          _zorv_rc_style(d_style 0 "${CMAKE_MATCH_1}")
        elseif(stripped MATCHES "^EXSTYLE[ \t]+(.+)$")
          _zorv_rc_style(d_exstyle 0 "${CMAKE_MATCH_1}")
        elseif(stripped MATCHES "^CAPTION[ \t]+\"(([^\"]|\"\")*)\"$")
          _zorv_rc_text(d_caption "${CMAKE_MATCH_1}")
          set(d_has_caption 1)
        elseif(stripped MATCHES "^FONT[ \t]+([0-9]+)[ \t]*,[ \t]*\"([^\"]*)\"")
          set(d_font_size ${CMAKE_MATCH_1})
          set(d_font "L\"${CMAKE_MATCH_2}\"")
        elseif(stripped STREQUAL "BEGIN" OR stripped STREQUAL "{")
          set(state body)
        else()
          message(FATAL_ERROR "${rc}: dialog ${d_id}: statement not supported here: ${stripped}")
        endif()
        continue()
      endif()
      if(state STREQUAL "body")
        if(stripped STREQUAL "END" OR stripped STREQUAL "}")
          # The dialog is complete: its style with what CAPTION and FONT add, its controls.
          if(d_style STREQUAL "")
            set(d_style "static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU)")
          endif()
          if(d_has_caption)
            set(d_style "(${d_style} | static_cast<DWORD>(WS_CAPTION))")
          endif()
          if(NOT d_font STREQUAL "nullptr")
            set(d_style "(${d_style} | static_cast<DWORD>(DS_SETFONT))")
          endif()
          if(d_ncontrols GREATER 0)
            string(APPEND dialog_arrays "const zhost::DialogControlEntry kControls${ndialogs}[] = {\n${d_controls}};\n")
            set(d_controls_ref "kControls${ndialogs}")
          else()
            set(d_controls_ref "nullptr")
          endif()
          string(APPEND dialogs "    {${d_id}, ${d_style}, ${d_exstyle}, ${d_rect}, L\"${d_caption}\", ${d_font}, "
                                "${d_font_size}, ${d_controls_ref}, ${d_ncontrols}},\n")
          math(EXPR ndialogs "${ndialogs} + 1")
          set(state none)
        elseif(stripped MATCHES "^CONTROL[ \t]+(.*)$")
          set(rest "${CMAKE_MATCH_1}")
          if(rest MATCHES "^\"(([^\"]|\"\")*)\"[ \t]*,[ \t]*(.*)$")
            _zorv_rc_text(c_text "${CMAKE_MATCH_1}")
            set(c_text "L\"${c_text}\", 0")
            set(rest "${CMAKE_MATCH_3}")
          elseif(rest MATCHES "^([^,\"]+),[ \t]*(.*)$")
            string(STRIP "${CMAKE_MATCH_1}" number)
            set(c_text "nullptr, static_cast<WORD>(${number})")
            set(rest "${CMAKE_MATCH_2}")
          else()
            message(FATAL_ERROR "${rc}: dialog ${d_id}: cannot read: ${stripped}")
          endif()
          if(NOT rest MATCHES "^([^,]+),[ \t]*\"([^\"]*)\"[ \t]*,(.*)$")
            message(FATAL_ERROR "${rc}: dialog ${d_id}: cannot read: ${stripped}")
          endif()
          string(STRIP "${CMAKE_MATCH_1}" c_id)
          set(c_class "${CMAKE_MATCH_2}")
          string(REPLACE "," ";" fields "${CMAKE_MATCH_3}")
          list(LENGTH fields nfields)
          if(nfields LESS 5)
            message(FATAL_ERROR "${rc}: dialog ${d_id}: cannot read: ${stripped}")
          endif()
          list(GET fields 0 c_style_text)
          _zorv_rc_style(c_style "WS_CHILD | WS_VISIBLE" "${c_style_text}")
          set(c_rect "")
          foreach(i 1 2 3 4)
            list(GET fields ${i} v)
            string(STRIP "${v}" v)
            list(APPEND c_rect "static_cast<short>(${v})")
          endforeach()
          string(REPLACE ";" ", " c_rect "${c_rect}")
          set(c_exstyle "0")
          if(nfields GREATER 5)
            list(GET fields 5 c_exstyle_text)
            _zorv_rc_style(c_exstyle 0 "${c_exstyle_text}")
          endif()
          string(APPEND d_controls "    {L\"${c_class}\", ${c_text}, static_cast<WORD>(${c_id}), ${c_style}, "
                                   "${c_exstyle}, ${c_rect}},\n")
          math(EXPR d_ncontrols "${d_ncontrols} + 1")
        else()
          message(FATAL_ERROR "${rc}: dialog ${d_id}: only CONTROL lines are supported: ${stripped}")
        endif()
        continue()
      endif()
      if(line MATCHES "^[ \t]*([0-9]+)[ \t]+DIALOG(EX)?[ \t]+([^,]*[ \t])?([-0-9]+)[ \t]*,[ \t]*([-0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")
        set(d_id ${CMAKE_MATCH_1})
        set(d_rect "${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}, ${CMAKE_MATCH_6}, ${CMAKE_MATCH_7}")
        set(d_style "")
        set(d_exstyle "0")
        set(d_caption "")
        set(d_has_caption 0)
        set(d_font "nullptr")
        set(d_font_size 0)
        set(d_controls "")
        set(d_ncontrols 0)
        set(state header)
        continue()
      endif()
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

  set(registrations "")
  set(tables "")
  if(n GREATER 0)
    string(APPEND tables "const zhost::ResourceEntry kResources[] = {\n${entries}};\n")
    string(APPEND registrations
           "        zhost::RegisterResources(kResources, sizeof(kResources) / sizeof(kResources[0]));\n")
  endif()
  if(ndialogs GREATER 0)
    string(APPEND tables "${dialog_arrays}const zhost::DialogTemplateEntry kDialogs[] = {\n${dialogs}};\n")
    string(APPEND registrations
           "        zhost::RegisterDialogTemplates(kDialogs, sizeof(kDialogs) / sizeof(kDialogs[0]));\n")
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from the resource scripts of ${target}; do not edit.
#include \"zplatform.h\"

__asm__(\".section .rodata\\n.balign 4\\n\"
${asm}    \".previous\\n\");

${decls}
namespace {
${tables}struct Registrar {
    Registrar()
    {
${registrations}    }
} registrar;
} // namespace
" @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# The version resource of a Windows executable, with the project's version: what Explorer's
# properties and the version readers show. The host build's programs carry none.
#
#   zorv_add_version_resource(<target> <description>)
function(zorv_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated: the version resource of ${target}; do not edit.
#include <winver.h>

#include \"zorv_version.h\"

1 VERSIONINFO
FILEVERSION ZORV_VERSION_NUMBERS
PRODUCTVERSION ZORV_VERSION_NUMBERS
FILEOS VOS__WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904b0\"
    BEGIN
      VALUE \"FileDescription\", \"${description}\"
      VALUE \"FileVersion\", ZORV_VERSION
      VALUE \"InternalName\", \"${target}\"
      VALUE \"OriginalFilename\", \"${target}.exe\"
      VALUE \"ProductName\", \"Zorv\"
      VALUE \"ProductVersion\", ZORV_VERSION
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x0409, 1200
  END
END
" @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

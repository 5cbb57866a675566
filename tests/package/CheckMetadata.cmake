# The desktop entry and the AppStream metadata say what a software centre
# shows: the Chinese name and summary, and in the metadata a homepage, a
# screenshot with its caption and the content rating. Run with -D RESOURCES=...
if(NOT DEFINED RESOURCES)
  message(FATAL_ERROR "RESOURCES is not set")
endif()
file(READ "${RESOURCES}/com.tessaly.korvel.desktop" desktop)
file(READ "${RESOURCES}/com.tessaly.korvel.metainfo.xml" metainfo)

# A character outside ASCII, as the Chinese text is written in.
set(han "[^\t\n -~]")
set(desktop_lines "Name\\[zh_CN\\]=[^\n]*${han}" "Comment\\[zh_CN\\]=[^\n]*${han}")
set(metainfo_parts
    "<name xml:lang=\"zh-CN\">[^<]*${han}"
    "<summary xml:lang=\"zh-CN\">[^<]*${han}"
    "<p xml:lang=\"zh-CN\">[^<]*${han}"
    "<url type=\"homepage\">https://([a-z0-9.-]+)/"
    "<screenshot type=\"default\">[^/]*<caption>[^<]+</caption>"
    "<caption xml:lang=\"zh-CN\">[^<]*${han}"
    "<content_rating type=\"oars-1.1\""
    "<project_license>Apache-2.0</project_license>"
    "<developer id=\"[a-z0-9.]+\">[ \n]*<name>[^<]+</name>"
    "<image[^>]*>https://[a-z0-9.-]+/[^<]+[.]png</image>")
set(missing "")
foreach(pattern IN LISTS desktop_lines)
  if(NOT desktop MATCHES "(^|\n)${pattern}")
    list(APPEND missing "desktop: ${pattern}")
  endif()
endforeach()
foreach(pattern IN LISTS metainfo_parts)
  if(NOT metainfo MATCHES "${pattern}")
    list(APPEND missing "metainfo: ${pattern}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "not found:\n  ${missing}")
endif()

# The screenshot is on the homepage's own site.
string(REGEX MATCH "<url type=\"homepage\">https://([a-z0-9.-]+)/" _ "${metainfo}")
set(site "${CMAKE_MATCH_1}")
string(REGEX MATCH "<image[^>]*>https://([a-z0-9.-]+)/" _ "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL site)
  message(FATAL_ERROR "the screenshot is on ${CMAKE_MATCH_1}, the homepage on ${site}")
endif()
message(STATUS "the metadata names, describes and shows the program in English and Chinese")

# Writes SITE_DIR/sw.js from sw.js.in beside this script: the SHA-256 of every file in
# SITE_DIR that the worker keeps, and a version made from all of them, so that any changed
# file gives another worker and another cache.  cmake -DSITE_DIR=folder -P stamp-worker.cmake
#
# Every browser with service workers runs WebAssembly, so the JavaScript fallback
# (*.wasm.js) is left to the network, and so is the larger icon, which only an install of
# the app asks for (the browser keeps the installed app's icons itself).
set(LEFT_TO_THE_NETWORK "sw.js" "icon-512.png")
if(NOT IS_DIRECTORY "${SITE_DIR}")
  message(FATAL_ERROR "SITE_DIR is not a folder: ${SITE_DIR}")
endif()
get_filename_component(SITE_DIR ${SITE_DIR} ABSOLUTE)
file(GLOB names RELATIVE ${SITE_DIR} ${SITE_DIR}/*)
list(SORT names)
set(files "")
set(all "")
foreach(name IN LISTS names)
  list(FIND LEFT_TO_THE_NETWORK "${name}" left)
  if(left GREATER -1 OR name MATCHES "\\.wasm\\.js$" OR IS_DIRECTORY ${SITE_DIR}/${name})
    continue()
  endif()
  file(SHA256 ${SITE_DIR}/${name} sum)
  string(APPEND files "${files_sep}\n  \"${name}\": \"${sum}\"")
  set(files_sep ",")
  string(APPEND all "${name} ${sum}\n")
endforeach()
if(NOT all)
  message(FATAL_ERROR "no files in ${SITE_DIR}")
endif()
string(SHA256 VERSION "${all}")
string(SUBSTRING ${VERSION} 0 16 VERSION)
set(FILES "{${files}\n}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sw.js.in ${SITE_DIR}/sw.js @ONLY)

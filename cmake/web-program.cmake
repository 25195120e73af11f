# strelnice_web_program(target output_dir source [PAGE html]): a program of the game on
# the browser's device, linked to output_dir/target.js + target.wasm (and target.wasm.js,
# the same program in JavaScript for a browser without WebAssembly, its memory image
# inside it, so that a browser that runs the .wasm, which holds its own, fetches no image
# file) with the shipped logo file preloaded; PAGE, the page that loads it, is copied
# beside it.
function(strelnice_web_program target output_dir source)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "PAGE" "")
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE strelnice_game strelnice_web strelnice_replay strelnice_journal_file)
  target_compile_definitions(${target} PRIVATE STRELNICE_VERSION="${PROJECT_VERSION}")
  set_target_properties(${target} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  set(logo ${PROJECT_SOURCE_DIR}/data/logo.dat)
  target_link_options(${target} PRIVATE
    -sWASM=2 -sENVIRONMENT=web -sINITIAL_MEMORY=16MB -sTOTAL_STACK=1MB -sASYNCIFY_STACK_SIZE=65536
    "SHELL:--memory-init-file 0" --preload-file ${logo}@/shipped/logo.dat)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${logo})
  if(arg_PAGE)
    add_custom_command(OUTPUT ${output_dir}/${arg_PAGE}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${arg_PAGE} ${output_dir}/${arg_PAGE}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${arg_PAGE})
    add_custom_target(${target}_page ALL DEPENDS ${output_dir}/${arg_PAGE})
  endif()
endfunction()

# What the browser tests and the browser benchmark load beside the page, kept out of site/.
set(STRELNICE_WEB_TEST_SITE ${PROJECT_BINARY_DIR}/test-site)

# cmake -DPRESET=NAME -P cmake/preset-dir.cmake prints the build folder of
# that configure preset, as CMakePresets.json gives it, read with CMake's
# own JSON parser.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${root}/CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(name STREQUAL PRESET)
    string(JSON dir GET "${presets}" configurePresets ${i} binaryDir)
    string(REPLACE "\${sourceDir}" "${root}" dir "${dir}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${dir}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "CMakePresets.json has no configure preset ${PRESET}")

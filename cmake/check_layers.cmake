# Fails when a file of a layer includes a header of a layer above it.
#
# The back end's layers, lowest first: core <- platform <- media <- render <- cluster <- app <- the
# front ends cli and shell. A file may include headers of its own layer and of the layers below;
# the front ends never include each other. Run as a script: cmake -DSOURCE_DIR=<src> -P check_layers.cmake

cmake_minimum_required(VERSION 3.25)

set(allowed_core core)
set(allowed_platform core platform)
set(allowed_media core platform media)
set(allowed_render core platform media render)
set(allowed_cluster core platform media render cluster)
set(allowed_app core platform media render cluster app)
set(allowed_cli core platform media render cluster app cli)
set(allowed_shell core platform media render cluster app shell)
set(all_layers core platform media render cluster app cli shell)

set(violations "")
foreach(layer IN LISTS all_layers)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" target "${line}")
      if(target IN_LIST all_layers AND NOT target IN_LIST allowed_${layer})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        list(APPEND violations "  src/${shown}: ${line} (${layer} may not include ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" shown)
  message(FATAL_ERROR "An include runs upward through the layers:\n${shown}")
endif()

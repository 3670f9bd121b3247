# The core's layers (docs/source-tree.md): one static library per folder,
# compiled position independent with hidden symbols, so that the same objects
# go into the program statically and into libobjtrack, which exports only the
# public interface.
#
# objtrack_core_layer(NAME [SOURCES file...] [USES layer-or-OpenCV-module...]
#                     [HEADERS folder...]) makes the layer NAME (objtrack_FOLDER)
# that may use the layers USES and what they use (a layer with no sources is
# its headers alone), with its own headers also in the folders HEADERS; the
# configuration stops when a source of the layer includes a header of a
# folder it may not use.

# The folders a layer's sources may include from: its own and those of what it uses.
function(objtrack_layer_folders name out)
  get_property(folders GLOBAL PROPERTY objtrackLayerFolders_${name})
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# objtrack_check_includes(WHAT FOLDERS SOURCE...): each #include "FOLDER/..."
# of the sources, and of the headers beside them that they include, names one
# of FOLDERS.
function(objtrack_check_includes what folders)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(dir ${path} DIRECTORY)
    file(STRINGS ${path} includes REGEX "^#include \"")
    foreach(include ${includes})
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${include}")
      if(header MATCHES "^([A-Za-z]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST folders)
          message(FATAL_ERROR
            "${path}: ${what} may not include ${CMAKE_MATCH_1}/ (docs/source-tree.md)")
        endif()
      elseif(EXISTS ${dir}/${header})
        objtrack_check_includes("${what}" "${folders}" ${dir}/${header})
      endif()
    endforeach()
  endforeach()
endfunction()

function(objtrack_core_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;USES;HEADERS")
  string(REGEX REPLACE "^objtrack_" "" folder ${name})
  set(folders ${folder} ${layer_HEADERS})
  foreach(used ${layer_USES})
    objtrack_layer_folders(${used} usedFolders)
    list(APPEND folders ${usedFolders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(GLOBAL PROPERTY objtrackLayerFolders_${name} ${folders})
  file(GLOB headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  objtrack_check_includes("the layer ${folder}/" "${folders}" ${layer_SOURCES} ${headers})
  if(layer_SOURCES)
    # Compiled once, as NAME_objects, for the static layer and for libobjtrack.
    add_library(${name}_objects OBJECT ${layer_SOURCES})
    set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name}_objects PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/sources>)
    target_link_libraries(${name}_objects PUBLIC ${layer_USES})
    add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/sources>)
    target_link_libraries(${name} PUBLIC ${layer_USES})
    set_property(GLOBAL APPEND PROPERTY objtrackCoreLayers ${name}_objects)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/sources>)
    target_link_libraries(${name} INTERFACE ${layer_USES})
  endif()
endfunction()

# objtrack_layer_test(LAYER NAME SOURCE... [OPENCV module...] [LABELS label...]):
# a unit test of one core layer that links that layer alone (and GoogleTest,
# and the OpenCV modules OPENCV it compares with), and includes only from the
# folders the layer may.
function(objtrack_layer_test layer name)
  cmake_parse_arguments(PARSE_ARGV 2 test "" "" "OPENCV;LABELS")
  list(TRANSFORM test_OPENCV PREPEND opencv_)
  objtrack_layer_folders(${layer} folders)
  objtrack_check_includes("a test of ${layer}" "${folders}" ${test_UNPARSED_ARGUMENTS})
  add_executable(${name} ${test_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${layer} ${test_OPENCV} GTest::gtest_main)
  set(labels layer)
  if(test_LABELS)
    list(APPEND labels ${test_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" ENVIRONMENT "${testEnvironment}")
endfunction()

# Where each installed binary finds libobjtrack: the build folder in the build
# tree, a path relative to $ORIGIN once installed (so a tree runs from any
# prefix without ldconfig), none under /usr, where the loader's own folders
# hold it. CMake's own install-time RPATH change pads the build tree's RUNPATH
# with empty elements, which the loader reads as the current folder; so the
# build tree is linked with its final RUNPATH and the install rewrites it here.
function(objtrack_installed_runpath target destination component)
  file(RELATIVE_PATH toLibrary /${destination} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" toLibrary "${toLibrary}")
  set(installed "$ORIGIN")
  if(NOT toLibrary STREQUAL "")
    set(installed "$ORIGIN/${toLibrary}")
  endif()
  # Room for the installed path in place of the build one: the build folder
  # named again as often as needed (each element absolute, none empty).
  set(built ${CMAKE_BINARY_DIR})
  string(LENGTH "${installed}" needed)
  string(LENGTH "${built}" room)
  while(room LESS needed)
    string(APPEND built ":${CMAKE_BINARY_DIR}")
    string(LENGTH "${built}" room)
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${built}")
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?$\")
      file(RPATH_REMOVE FILE \"\${file}\")
    else()
      file(RPATH_CHANGE FILE \"\${file}\" OLD_RPATH \"${built}\" NEW_RPATH \"${installed}\")
    endif()" COMPONENT ${component})
endfunction()

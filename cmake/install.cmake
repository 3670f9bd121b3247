# Installation and the Debian packages: objtrack (the programs and the man
# page), libobjtrack1 (the shared library), libobjtrack-dev (headers, the
# link, the CMake and pkg-config packages), python3-objtrack (the module) and
# objtrack-batch; the library's two alone with OBJTRACK_LIBRARY_ONLY.
include(CMakePackageConfigHelpers)
if(NOT OBJTRACK_LIBRARY_ONLY)
  install(TARGETS objtrack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  objtrack_installed_runpath(objtrack ${CMAKE_INSTALL_BINDIR} programs)
  # The developer drivers go with the development files, not to every user.
  install(TARGETS objtrack-lbp objtrack-bits RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT development)
  objtrack_installed_runpath(objtrack-lbp ${CMAKE_INSTALL_BINDIR} development)
  objtrack_installed_runpath(objtrack-bits ${CMAKE_INSTALL_BINDIR} development)
  install(TARGETS ${objtrackModules} LIBRARY DESTINATION ${objtrackModulesDir} COMPONENT programs)
  foreach(module ${objtrackModules})
    objtrack_installed_runpath(${module} ${objtrackModulesDir} programs)
  endforeach()
endif()
set(objtrackCMakeDir ${CMAKE_INSTALL_LIBDIR}/cmake/objtrack)
install(TARGETS objtrack_library EXPORT objtrackTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(DIRECTORY sources/api/objtrack DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(EXPORT objtrackTargets NAMESPACE objtrack:: DESTINATION ${objtrackCMakeDir}
  COMPONENT development)
configure_package_config_file(cmake/objtrackConfig.cmake.in objtrackConfig.cmake
  INSTALL_DESTINATION ${objtrackCMakeDir})
write_basic_package_version_file(objtrackConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/objtrackConfig.cmake ${CMAKE_BINARY_DIR}/objtrackConfigVersion.cmake
  DESTINATION ${objtrackCMakeDir} COMPONENT development)
file(RELATIVE_PATH OBJTRACK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" OBJTRACK_PC_TO_PREFIX "${OBJTRACK_PC_TO_PREFIX}")
configure_file(cmake/objtrack.pc.in objtrack.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/objtrack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
if(NOT OBJTRACK_LIBRARY_ONLY)
  # Debian ships man pages gzipped; -n keeps name and time out of the archive.
  add_custom_command(OUTPUT objtrack.1.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/objtrack.1 > objtrack.1.gz
    DEPENDS docs/objtrack.1 VERBATIM)
  add_custom_target(objtrack-manpage ALL DEPENDS objtrack.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/objtrack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT programs)
endif()
set(CPACK_PACKAGE_NAME objtrack)
set(CPACK_PACKAGE_CONTACT "objtrack maintainers <maintainers@users.noreply.c-seed-f972b6e5.example>")
# Each package's description is its own summary line and text (CPack puts a
# CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of every package's, so none is set).
string(CONCAT objtrackAbout
  "objtrack tracks the object that the user drags a rectangle around: a colour\n"
  "(optionally texture) histogram of it turns each frame into a probability image,\n"
  "a CamShift search places and sizes the track window and a Kalman filter smooths\n"
  "its centre.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development)
if(NOT OBJTRACK_LIBRARY_ONLY)
  list(PREPEND CPACK_COMPONENTS_ALL programs)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libobjtrack.so.1 in the build; the dependency on it is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON) # the shlibs file of libobjtrack1, the one library
set(objtrackExactLibrary "libobjtrack${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME objtrack)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION video)
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "follows one coloured object in a camera picture or a video\n${objtrackAbout}\n"
  "It reads a camera, a video file or a built-in scene, shows the\n"
  "result in windows or runs headless, and writes the track as CSV, video, picture\n"
  "and JSON.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libobjtrack${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "follows one coloured object in a video (shared library)\n${objtrackAbout}\n"
  "This package holds the shared library libobjtrack.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libobjtrack-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${objtrackExactLibrary}, libopencv-dev")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "follows one coloured object in a video (development files)\n${objtrackAbout}\n"
  "This package holds the C++ header (objtrack::Tracker, a cv::Tracker), the\n"
  "CMake package (find_package(objtrack)) and objtrack.pc for pkg-config.")
if(TARGET objtrack_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-objtrack)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for this Python's ABI (its file name says which).
  math(EXPR pythonNextMinor "${Python_VERSION_MINOR} + 1")
  string(CONCAT CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${objtrackExactLibrary}, "
    "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), "
    "python3 (<< ${Python_VERSION_MAJOR}.${pythonNextMinor}), python3-numpy, python3-opencv")
  string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "follows one coloured object in a video (Python 3 module)\n${objtrackAbout}\n"
    "This package holds the module objtrack: objtrack.Tracker() in place of\n"
    "cv2.TrackerCSRT_create(), on the frames cv2 reads.")
  # objtrack-batch apart, so that the module alone does not pull Dask.
  list(APPEND CPACK_COMPONENTS_ALL batch)
  set(CPACK_DEBIAN_BATCH_PACKAGE_NAME objtrack-batch)
  set(CPACK_DEBIAN_BATCH_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_BATCH_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_BATCH_PACKAGE_DEPENDS
    "python3-objtrack (= ${PROJECT_VERSION}), python3-distributed, python3-tqdm")
  string(CONCAT CPACK_DEBIAN_BATCH_DESCRIPTION
    "tracks many videos at once, on every core or on a Dask cluster\n${objtrackAbout}\n"
    "This package holds objtrack-batch (and the module objtrack.batch): every video\n"
    "of a manifest, or every sequence of a benchmark's folder, one Dask task each,\n"
    "tracked and scored into one table, a report and plots.")
endif()
# The licence, as a Debian copyright file in each package's documentation folder.
foreach(entry programs:objtrack library:libobjtrack${PROJECT_VERSION_MAJOR}
        development:libobjtrack-dev python:python3-objtrack batch:objtrack-batch)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  if(NOT component IN_LIST CPACK_COMPONENTS_ALL)
    continue()
  endif()
  install(FILES cmake/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
endforeach()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)

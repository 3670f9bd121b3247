# What the program needs beyond OpenCV, its libraries on the core
# (objtrack_core), its modules and its programs.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
# Video files are read, and result.avi muxed, with FFmpeg's own libraries;
# its pictures and trajectory.png are written with libjpeg and zlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

# The program: frame sources and output files, windows, the loop and its
# command line, on the core.
add_library(objtrack_io STATIC
  sources/io/demoScene.cpp
  sources/io/frameSource.cpp
  sources/io/groundTruth.cpp
  sources/io/imageSequence.cpp
  sources/io/modules.cpp
  sources/io/outputWriter.cpp
  sources/io/pictureFiles.cpp
  sources/io/readAhead.cpp
  sources/io/runFiles.cpp
  sources/io/runReport.cpp
  sources/io/storageDocument.cpp
  sources/io/trackOutput.cpp
  sources/io/trajectory.cpp
  sources/io/util.cpp
  sources/io/videoPath.cpp)
target_link_libraries(objtrack_io PUBLIC objtrack_core opencv_imgcodecs)
target_link_libraries(objtrack_io PRIVATE nlohmann_json::nlohmann_json JPEG::JPEG ZLIB::ZLIB
  Threads::Threads ${CMAKE_DL_LIBS})
# What links large libraries goes into modules the program loads when a run
# needs them (io/modules.h): OpenCV's capture for cameras and image sequences
# (objtrack-capture.so), FFmpeg's libraries for video files and result.avi
# (objtrack-ffmpeg.so). Tests link the static libraries directly.
add_library(objtrack_capture STATIC sources/io/camera.cpp)
target_link_libraries(objtrack_capture PUBLIC objtrack_core opencv_videoio)
add_library(objtrack_ffmpeg STATIC sources/io/mjpegAvi.cpp sources/io/videoFile.cpp)
target_link_libraries(objtrack_ffmpeg PUBLIC objtrack_core PRIVATE PkgConfig::FFMPEG Threads::Threads)
add_library(objtrack-capture MODULE sources/io/captureModule.cpp)
target_link_libraries(objtrack-capture PRIVATE objtrack_capture)
add_library(objtrack-ffmpeg MODULE sources/io/ffmpegModule.cpp)
target_link_libraries(objtrack-ffmpeg PRIVATE objtrack_ffmpeg)
set(objtrackModules objtrack-capture objtrack-ffmpeg)
set_target_properties(objtrack_capture objtrack_ffmpeg PROPERTIES POSITION_INDEPENDENT_CODE ON)
set_target_properties(${objtrackModules} PROPERTIES PREFIX "")
set(objtrackModulesDir ${CMAKE_INSTALL_LIBDIR}/objtrack)
file(RELATIVE_PATH objtrackModulesFromBin /${CMAKE_INSTALL_BINDIR} /${objtrackModulesDir})
set_source_files_properties(sources/io/modules.cpp PROPERTIES COMPILE_DEFINITIONS
  "OBJTRACK_MODULES_INSTALLED=\"${objtrackModulesFromBin}\"")
add_library(objtrack_gui STATIC
  sources/gui/headlessDisplay.cpp
  sources/gui/highGuiDisplay.cpp
  sources/gui/trackView.cpp)
target_link_libraries(objtrack_gui PUBLIC objtrack_core opencv_highgui PRIVATE ${CMAKE_DL_LIBS})
add_library(objtrack_app STATIC
  sources/app/commandLine.cpp
  sources/app/track.cpp)
target_link_libraries(objtrack_app PUBLIC objtrack_io objtrack_gui)
target_link_libraries(objtrack_app PRIVATE CLI11::CLI11)
# --version prints the project's version.
set_source_files_properties(sources/app/commandLine.cpp PROPERTIES
  COMPILE_DEFINITIONS OBJTRACK_VERSION="${PROJECT_VERSION}")
add_library(objtrack_drivers STATIC sources/drivers/test.cpp)
target_link_libraries(objtrack_drivers PUBLIC objtrack_io objtrack_gui opencv_imgcodecs)
set(objtrackAppLayers objtrack_io objtrack_gui objtrack_app objtrack_drivers)

# Programs.
add_executable(objtrack sources/app/objtrack.cpp)
target_link_libraries(objtrack PRIVATE objtrack_app)
add_dependencies(objtrack ${objtrackModules})
add_executable(objtrack-lbp sources/drivers/lbpMain.cpp)
target_link_libraries(objtrack-lbp PRIVATE objtrack_drivers)
add_executable(objtrack-bits sources/drivers/bitsMain.cpp)
target_link_libraries(objtrack-bits PRIVATE objtrack_drivers)

# What the program needs beyond OpenCV, and its folders on the core
# (objtrack_core), one per concern: where frames come from, what a run
# writes, scoring, configuration files, the run-time platform (modules,
# signals), the windows, the loop and its command line, and the developer
# drivers (docs/source-tree.md).
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
# Video files are read, and result.avi muxed, with FFmpeg's own libraries;
# its pictures and trajectory.png are written with libjpeg and zlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

foreach(folder source output score config platform gui app drivers)
  add_subdirectory(sources/${folder})
endforeach()
# The modules, which the install rules install and the tests wait for.
set(objtrackModules objtrack-capture objtrack-ffmpeg)
# The program's libraries, which the fuzz build instruments.
set(objtrackAppLayers objtrack_source objtrack_output objtrack_score objtrack_config
  objtrack_platform objtrack_gui objtrack_app objtrack_drivers)

# The importer plug-in `tarnwick`, built on a stand-in for the platform services (its own shared
# library, so plug-in and host share one object world and one instance registry), its bundle, the
# test host, and their tests.
set(QV_IMPORTER_BUNDLE_ID "dev.quorvane.zantor.tarnwick" CACHE STRING
    "Identifier of the importer bundle, also the subsystem of its log lines")
set(QV_MCAP_CONTENT_TYPE "dev.quorvane.zantor.mcap" CACHE STRING "Content type identifier of MCAP files")
set(TARNWICK_EXECUTABLE tarnwick)
set(TARNWICK_FACTORY_UUID "675EC679-0E71-4A8C-8A00-7F01C7412BA5")
set(TARNWICK_FACTORY_FUNCTION MCAPImporterPluginFactory)
set(TARNWICK_IMPORTER_TYPE_ID "8B08C4BF-415B-11D8-B3F9-0003936726FC")
set(TARNWICK_BUNDLE ${CMAKE_BINARY_DIR}/tarnwick.mdimporter)

file(GLOB STANDIN_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/importer/standin/*.cc)
add_library(tarnwick_standin SHARED ${STANDIN_SRCS})
target_include_directories(tarnwick_standin PUBLIC ${CMAKE_SOURCE_DIR}/importer PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(tarnwick_standin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The plug-in's units, linked into the plug-in and into the tests, benchmark and fuzz target.
file(GLOB TARNWICK_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/importer/*.cc)
list(FILTER TARNWICK_SRCS EXCLUDE REGEX "(_test|/main)\\.cc$")
add_library(tarnwick_core STATIC ${TARNWICK_SRCS})
set_target_properties(tarnwick_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(tarnwick_core PUBLIC ${CMAKE_SOURCE_DIR}/importer ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarnwick_core PUBLIC quorvane_format tarnwick_standin)
target_compile_definitions(tarnwick_core PRIVATE
  QV_IMPORTER_BUNDLE_ID="${QV_IMPORTER_BUNDLE_ID}" QV_MCAP_CONTENT_TYPE="${QV_MCAP_CONTENT_TYPE}")

if(NOT QV_FUZZ)
  # The bundle: Contents/Info.plist, Contents/MacOS/<plug-in>, Contents/Resources/schema.xml.
  configure_file(${CMAKE_SOURCE_DIR}/importer/bundle/Info.plist.in ${TARNWICK_BUNDLE}/Contents/Info.plist @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/importer/bundle/schema.xml.in ${TARNWICK_BUNDLE}/Contents/Resources/schema.xml
                 @ONLY)
  add_library(tarnwick MODULE ${CMAKE_SOURCE_DIR}/importer/main.cc)
  target_link_libraries(tarnwick PRIVATE tarnwick_core)
  # Hidden visibility alone still exports template instances of the standard library.
  set(TARNWICK_MAP ${CMAKE_SOURCE_DIR}/importer/tarnwick.map)
  target_link_options(tarnwick PRIVATE -Wl,--version-script=${TARNWICK_MAP})
  set_target_properties(tarnwick PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${TARNWICK_EXECUTABLE}
    LIBRARY_OUTPUT_DIRECTORY ${TARNWICK_BUNDLE}/Contents/MacOS
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${TARNWICK_MAP})

  add_executable(tarnwick-host ${CMAKE_SOURCE_DIR}/importer/host/tarnwick_host.cc)
  target_link_libraries(tarnwick-host PRIVATE tarnwick_standin nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
  target_compile_definitions(tarnwick-host PRIVATE TARNWICK_DEFAULT_BUNDLE="${TARNWICK_BUNDLE}")
  add_dependencies(tarnwick-host tarnwick)

  file(GLOB TARNWICK_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/importer/*_test.cc)
  add_executable(importer_tests ${TARNWICK_TESTS})
  target_link_libraries(importer_tests PRIVATE tarnwick_core nlohmann_json::nlohmann_json GTest::gtest_main
                        GTest::gmock)
  target_compile_definitions(importer_tests PRIVATE
    TARNWICK_HOST="$<TARGET_FILE:tarnwick-host>" TARNWICK_BUNDLE="${TARNWICK_BUNDLE}"
    QV_IMPORTER_BUNDLE_ID="${QV_IMPORTER_BUNDLE_ID}" QV_MCAP_CONTENT_TYPE="${QV_MCAP_CONTENT_TYPE}")
  add_dependencies(importer_tests tarnwick-host)
  gtest_discover_tests(importer_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

  add_test(NAME importer_bundle
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/importer/check_bundle.py ${TARNWICK_BUNDLE}
            ${QV_IMPORTER_BUNDLE_ID} ${QV_MCAP_CONTENT_TYPE})
endif()

if(TARGET bench_importer_import)
  target_link_libraries(bench_importer_import PRIVATE tarnwick_core)
endif()
if(TARGET fuzz_importer_import)
  target_link_libraries(fuzz_importer_import PRIVATE tarnwick_core)
endif()

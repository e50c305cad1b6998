# The page: built with npm from the committed lock file and compiled into the
# program as a table of brotli streams (library olix_page_assets, which also
# holds the store that serves it).
#
# Sets OLIX_PAGE_DIST: the built page directory that is embedded. Everything
# the page build makes stays in the build directory; only npm ci's
# node_modules, the install of the lock file, lands in the source tree.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE olix_common PkgConfig::BROTLIENC PkgConfig::LIBCRYPTO)
olix_warnings(embed_assets)

find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(NODE_EXECUTABLE node REQUIRED)
# The page's tools run on Node.js 18 (Debian 12's own) and newer.
execute_process(COMMAND ${NODE_EXECUTABLE} --version OUTPUT_VARIABLE node_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(node_version VERSION_LESS 18)
  message(FATAL_ERROR "The page needs Node.js 18 or newer and ${NODE_EXECUTABLE} is "
                      "\"${node_version}\"; on Debian 12: apt-get install nodejs npm")
endif()
set(page_stamps ${CMAKE_BINARY_DIR}/page)
# Ninja makes the directories of its outputs, make does not.
file(MAKE_DIRECTORY ${page_stamps})
set(OLIX_PAGE_DIST ${page_stamps}/dist)
set(page_manifest ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
                  ${CMAKE_SOURCE_DIR}/index.html ${CMAKE_SOURCE_DIR}/vite.config.js)

# node_modules comes from the lock file only, and again whenever it changes.
add_custom_command(
  OUTPUT ${page_stamps}/npm-ci.stamp
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${page_stamps}/npm-ci.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Installing the page's npm packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/* ${CMAKE_SOURCE_DIR}/public/*)
add_custom_command(
  OUTPUT ${page_stamps}/dist.stamp
  COMMAND ${NPM_EXECUTABLE} run build -- --outDir ${OLIX_PAGE_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${page_stamps}/dist.stamp
  DEPENDS ${page_sources} ${page_manifest} ${page_stamps}/npm-ci.stamp
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the page (npm run build)"
  VERBATIM)

set(page_assets_source ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
add_custom_command(
  OUTPUT ${page_assets_source}
  COMMAND embed_assets ${OLIX_PAGE_DIST} ${page_assets_source}
  DEPENDS embed_assets ${page_stamps}/dist.stamp
  COMMENT "Embedding the page"
  VERBATIM)

add_library(olix_page_assets STATIC ${page_assets_source} src/shell/embedded_assets.cpp)
target_include_directories(olix_page_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(olix_page_assets PUBLIC PkgConfig::BROTLIDEC)
olix_warnings(olix_page_assets)

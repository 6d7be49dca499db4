# Builds the page in frontend/ and compiles its output into the program.
#
# Included normally, it defines varnolol_embed_page(<target>): a static library
# holding every file of the page build as a Brotli stream plus the table that
# assets::embedded() returns. Run with `cmake -P` it performs one step of that
# build (STEP=install or STEP=build), holding the lock frontend/.page-build.lock
# so that several build directories never run npm in frontend/ at once.

if(CMAKE_SCRIPT_MODE_FILE)
  file(LOCK "${FRONTEND}/.page-build.lock" GUARD PROCESS TIMEOUT 900)
  # npm's scripts start their tools through "env node": the chosen Node.js first.
  set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")
  if(STEP STREQUAL "install")
    # npm ci starts from nothing and takes seconds: skip it while the
    # installed tree is newer than both package files.
    set(installed "${FRONTEND}/node_modules/.package-lock.json")
    if(NOT EXISTS "${installed}"
       OR "${FRONTEND}/package-lock.json" IS_NEWER_THAN "${installed}"
       OR "${FRONTEND}/package.json" IS_NEWER_THAN "${installed}")
      execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                      WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  elseif(STEP STREQUAL "build")
    execute_process(COMMAND "${NPM}" run --silent build
                    WORKING_DIRECTORY "${FRONTEND}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${OUT}")
    file(COPY "${FRONTEND}/build/" DESTINATION "${OUT}")
  else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

# Call where the ASM language is enabled (for the generated .S file).
function(varnolol_embed_page target)
  set(frontend ${PROJECT_SOURCE_DIR}/frontend)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/page)
  set(site ${work}/site)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedAssets.cmake)
  # Ninja makes an output's folder itself; Make does not.
  file(MAKE_DIRECTORY ${work} ${gen})

  add_custom_command(OUTPUT ${work}/install.stamp
    COMMAND ${CMAKE_COMMAND} -DSTEP=install -DFRONTEND=${frontend} -DNPM=${VARNOLOL_NPM} -DNODE_DIR=${VARNOLOL_NODE_DIR}
            -DSTAMP=${work}/install.stamp -P ${script}
    DEPENDS ${frontend}/package.json ${frontend}/package-lock.json ${script}
    COMMENT "Installing the page's npm packages"
    VERBATIM)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${frontend}/src/* ${frontend}/static/*)
  add_custom_command(OUTPUT ${work}/build.stamp
    COMMAND ${CMAKE_COMMAND} -DSTEP=build -DFRONTEND=${frontend} -DNPM=${VARNOLOL_NPM} -DNODE_DIR=${VARNOLOL_NODE_DIR}
            -DOUT=${site} -DSTAMP=${work}/build.stamp -P ${script}
    DEPENDS ${work}/install.stamp ${sources} ${frontend}/svelte.config.js
            ${frontend}/vite.config.ts ${frontend}/tsconfig.json ${script}
    COMMENT "Building the page"
    VERBATIM)
  # Its own target, so npm runs while the tool and the libraries compile.
  add_custom_target(${target}_page DEPENDS ${work}/build.stamp)

  # A tool for the build machine: no sanitizers, it only runs during the build.
  add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp
                              ${PROJECT_SOURCE_DIR}/src/core/assets/content_type.cpp)
  set_property(TARGET embed_assets PROPERTY COMPILE_OPTIONS ${VARNOLOL_WARNINGS} -O2)
  set_property(TARGET embed_assets PROPERTY LINK_OPTIONS "")
  target_include_directories(embed_assets PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
  target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

  # The tool rewrites a file only when its content changes, and assets.S names
  # each blob's hash, so a changed blob recompiles exactly assets.S.
  add_custom_command(OUTPUT ${gen}/assets.S ${gen}/asset_table.cpp
    COMMAND embed_assets ${site} ${gen}
    DEPENDS embed_assets ${work}/build.stamp
    COMMENT "Embedding the page"
    VERBATIM)

  add_library(${target} STATIC ${gen}/assets.S ${gen}/asset_table.cpp)
  target_link_libraries(${target} PUBLIC core_assets)
  set_target_properties(${target} PROPERTIES VARNOLOL_PAGE_DIR ${site})
endfunction()

# Node.js and npm for the page's build and checks.
#
# Sets VARNOLOL_NODE_DIR (the folder holding the node and npm to use) and
# VARNOLOL_NPM, or leaves VARNOLOL_NPM empty when no Node.js recent enough is
# found. scripts/setup puts a Node.js LTS into .tools/node when the system's
# is older than the page's tools need; that one comes first.

set(VARNOLOL_NODE_MIN 20.19)

function(varnolol_find_node)
  set(VARNOLOL_NPM "" PARENT_SCOPE)
  set(VARNOLOL_NODE_DIR "" PARENT_SCOPE)
  set(local ${PROJECT_SOURCE_DIR}/.tools/node/bin)
  if(EXISTS ${local}/node AND EXISTS ${local}/npm)
    set(node ${local}/node)
    set(npm ${local}/npm)
  else()
    find_program(VARNOLOL_SYSTEM_NODE node)
    find_program(VARNOLOL_SYSTEM_NPM npm)
    if(NOT VARNOLOL_SYSTEM_NODE OR NOT VARNOLOL_SYSTEM_NPM)
      return()
    endif()
    set(node ${VARNOLOL_SYSTEM_NODE})
    set(npm ${VARNOLOL_SYSTEM_NPM})
  endif()
  execute_process(COMMAND ${node} -e "process.stdout.write(process.versions.node)"
                  OUTPUT_VARIABLE version RESULT_VARIABLE failed)
  if(failed OR version VERSION_LESS VARNOLOL_NODE_MIN)
    message(STATUS "Node.js ${version} at ${node} is older than ${VARNOLOL_NODE_MIN}")
    return()
  endif()
  message(STATUS "Node.js ${version} for the page: ${node}")
  get_filename_component(dir ${node} DIRECTORY)
  set(VARNOLOL_NPM ${npm} PARENT_SCOPE)
  set(VARNOLOL_NODE_DIR ${dir} PARENT_SCOPE)
endfunction()

# varnolol_npm_command(<out-var> <npm arguments>...): a command line that runs
# npm with the chosen Node.js first on the search path (npm's scripts start
# their tools through "env node").
function(varnolol_npm_command out)
  set(${out} ${CMAKE_COMMAND} -E env "PATH=${VARNOLOL_NODE_DIR}:$ENV{PATH}" ${VARNOLOL_NPM} ${ARGN} PARENT_SCOPE)
endfunction()

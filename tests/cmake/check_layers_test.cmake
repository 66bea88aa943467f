# The layer check of lib/ over small trees: a clean tree passes, and each kind of include against
# the layers fails it, named by file and line, with nothing else reported.
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# A tree of five layers, receive and send side by side over net, with every include that is
# allowed: beside the file, downward quoted and in angle brackets, a system header whose folder
# has a layer's name, and the one exception.
set(clean_tree
  "lib/platform/file.h=#include <string>\n#include <net/if.h>\n"
  "lib/platform/file.cpp=#include \"platform/file.h\"\n#include \"file.h\"\n"
  "lib/base/str.h=#pragma once\n#include \"platform/file.h\"\n"
  "lib/net/conn.h=#include \"base/str.h\"\n  #  include <platform/file.h>\n"
  "lib/send/imap_string.h=#include \"net/conn.h\"\n"
  "lib/send/sender.h=#include \"send/imap_string.h\"\n"
  "lib/receive/mailbox.h=#include \"net/conn.h\"\n#include \"send/imap_string.h\"\n"
  "app/run.h=#pragma once\n")
set(rules [[
set(layers "platform;base;net;send;receive")
set(exceptions "receive:send/imap_string.h")
set(reach_platform "platform")
set(reach_base "base;platform")
set(reach_net "net;base;platform")
set(reach_send "send;net;base;platform")
set(reach_receive "receive;net;base;platform")
]])

# Each case: a name, the file added to the clean tree ("" for none), its text, and what the report
# must say ("" when the check passes).
set(cases
  "clean tree|||"
  "upward, quoted|lib/platform/text.h|// a header\n\n#include \"base/str.h\"\n|lib/platform/text.h:3: error: include of base/str.h: lib/platform stands below or beside lib/base"
  "upward, angle brackets and blanks|lib/base/list.cpp|  #  include <net/conn.h>\n|lib/base/list.cpp:1: error: include of net/conn.h"
  "sideways, beyond the exception|lib/receive/pop.cpp|#include \"receive/mailbox.h\"\n#include \"send/sender.h\"\n|lib/receive/pop.cpp:2: error: include of send/sender.h: lib/receive stands below or beside lib/send: it may include only receive, net, base, platform"
  "the exception is for its layer only|lib/net/dial.cpp|#include \"send/imap_string.h\"\n|lib/net/dial.cpp:1: error: include of send/imap_string.h"
  "upward by a relative path|lib/platform/dir.cpp|#include \"../base/str.h\"\n|lib/platform/dir.cpp:1: error: include of ../base/str.h"
  "out of lib/|lib/base/run.cpp|#include \"../../app/run.h\"\n|lib/base/run.cpp:1: error: include of ../../app/run.h: reaches outside lib/"
  "a folder that is not a layer|lib/extra/tool.h|#pragma once\n|lib/extra/tool.h: error: not in a layer"
  "a file outside every folder|lib/loose.h|#pragma once\n|lib/loose.h: error: not in a layer")

set(failed 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 added)
  list(GET fields 2 text)
  list(GET fields 3 expected)

  math(EXPR index "${index} + 1")
  set(tree ${WORK}/${index})
  file(REMOVE_RECURSE ${tree})
  set(files ${clean_tree})
  if(added)
    list(APPEND files "${added}=${text}")
  endif()
  foreach(entry IN LISTS files)
    string(FIND "${entry}" "=" equals)
    string(SUBSTRING "${entry}" 0 ${equals} path)
    math(EXPR start "${equals} + 1")
    string(SUBSTRING "${entry}" ${start} -1 content)
    string(REPLACE "\\n" "\n" content "${content}")
    file(WRITE ${tree}/${path} "${content}")
  endforeach()
  file(WRITE ${tree}/rules.cmake "${rules}")

  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLIB_DIR=${tree}/lib -DRULES=${tree}/rules.cmake -DSTAMP=${tree}/stamp -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(problem "")
  if(NOT expected)
    if(NOT result EQUAL 0 OR NOT EXISTS ${tree}/stamp)
      set(problem "should pass")
    endif()
  else()
    string(FIND "${output}" "${tree}/${expected}" at)
    string(REGEX MATCHALL ": error: " reported "${output}")
    list(LENGTH reported reports)
    if(result EQUAL 0 OR EXISTS ${tree}/stamp)
      set(problem "should fail")
    elseif(at EQUAL -1)
      set(problem "should report ${expected}")
    elseif(NOT reports EQUAL 1)
      set(problem "should report one error, not ${reports}")
    endif()
  endif()
  if(problem)
    message(NOTICE "FAILED ${name}: ${problem}; the check said:\n${output}")
    math(EXPR failed "${failed} + 1")
  else()
    message(STATUS "ok ${name}")
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "${failed} case(s) of the layer check failed")
endif()

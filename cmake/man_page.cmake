# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a gzipped man page from its template: @NIMBREL_VERSION_STRING@ becomes the version and,
# when CLI names the built nimbrel-cli, @NIMBREL_CLI_COMMANDS@ becomes the --help text of each of
# its commands, so that the page always says what the tool says.
# cmake -DTEMPLATE=<page.1.in> -DOUT=<page.1.gz> -DVERSION_SCRIPT=<nimbrel_version.cmake>
#       [-DCLI=<nimbrel-cli>] -P man_page.cmake
include(${VERSION_SCRIPT})

# Text as roff: backslashes and minus signs kept literal, no line read as a request.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(run_cli out)
  execute_process(COMMAND ${CLI} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nimbrel-cli ${ARGN} failed: ${result}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(NIMBREL_CLI_COMMANDS "")
if(CLI)
  run_cli(overview --help)
  # The overview lists the commands as "  NAME  SUMMARY" after "commands:".
  string(REGEX REPLACE "^.*\ncommands:\n" "" listing "${overview}")
  string(REGEX MATCHALL "  [a-z]+ +[^\n]*" rows "${listing}")
  foreach(row ${rows})
    string(REGEX MATCH "  ([a-z]+) +([^\n]*)" _ "${row}")
    set(name "${CMAKE_MATCH_1}")
    roff_text("${CMAKE_MATCH_2}" summary)
    run_cli(help ${name} --help)
    roff_text("${help}" help)
    string(APPEND NIMBREL_CLI_COMMANDS ".SS ${name}\n${summary}.\n.PP\n.nf\n${help}.fi\n")
  endforeach()
  if(NIMBREL_CLI_COMMANDS STREQUAL "")
    message(FATAL_ERROR "no commands in the output of nimbrel-cli --help")
  endif()
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
configure_file(${TEMPLATE} ${plain} @ONLY)
execute_process(COMMAND gzip -9 -n -c ${plain} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${result}")
endif()

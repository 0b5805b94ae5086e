# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a fuzz target for a bounded number of inputs from its seed corpus, with a fresh working
# corpus each time, and fails on any finding (the input that caused it is kept in ARTIFACTS).
# cmake -DFUZZER=<target> -DSEEDS=<seed dir> -DWORK=<scratch dir> -DRUNS=<inputs>
#       -DARTIFACTS=<dir> [-DDICTIONARY=<file, used when it exists>] -P run_fuzz.cmake
set(dictionary "")
if(DICTIONARY AND EXISTS ${DICTIONARY})
  set(dictionary -dict=${DICTIONARY})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=30 -rss_limit_mb=2048 -max_total_time=300
          -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/ ${dictionary} ${WORK} ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER}: a finding (exit ${result}); the input is in ${ARTIFACTS}")
endif()

# The fleet playbook as its users meet it: the real ansible-playbook against
# inventories of hosts on this machine (local connections, a directory of
# their own each), then ZYCHART on what came home.
# In: PLAYBOOK, ANSIBLE_PLAYBOOK, SSH (may be empty), BUILD_DIR, FIXTURE_DIR.
cmake_minimum_required(VERSION 3.20)
if(NOT ANSIBLE_PLAYBOOK)
  message("SKIPPED: ansible-playbook is not installed")
  return()
endif()

# Every run starts from a directory of its own, made new and removed after it,
# pass or fail, so that nothing a run leaves (results, a host's files, a
# process still finishing) meets the next one.
# mktemp makes it at once under a name no other run has, even one started in
# the same second (CMake's own random names are seeded from the time).
if(NOT WORK_DIR)
  execute_process(COMMAND mktemp -d -t zybench-fleet-XXXXXXXXXX
    RESULT_VARIABLE status OUTPUT_VARIABLE work_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${work_dir}")
    message(FATAL_ERROR "no temporary directory for the fleet run (${status})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DPLAYBOOK=${PLAYBOOK} -DANSIBLE_PLAYBOOK=${ANSIBLE_PLAYBOOK}
      -DSSH=${SSH} -DBUILD_DIR=${BUILD_DIR} -DFIXTURE_DIR=${FIXTURE_DIR} -DWORK_DIR=${work_dir}
      -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status)
  file(REMOVE_RECURSE "${work_dir}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the fleet run failed (${status})")
  endif()
  return()
endif()

set(results ${WORK_DIR}/results)
foreach(host alpha beta gamma escape wrong blocked absent gone dying stopped denied)
  file(MAKE_DIRECTORY ${WORK_DIR}/disk/${host} ${WORK_DIR}/temp/${host})
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR}/temp/lost ${WORK_DIR}/ansible/remote)
# Ansible's own files stay in the work directory too, and no configuration of
# the machine's changes what the playbook does.
file(WRITE ${WORK_DIR}/ansible/ansible.cfg "")
set(ansible_environment
  ANSIBLE_CONFIG=${WORK_DIR}/ansible/ansible.cfg ANSIBLE_HOME=${WORK_DIR}/ansible
  ANSIBLE_LOCAL_TEMP=${WORK_DIR}/ansible/local ANSIBLE_REMOTE_TMP=${WORK_DIR}/ansible/remote
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0)

# host(NAME [SETTING]...): one host's line of the inventory being written.
function(host name)
  set(line "    ${name}: {zybench_directory: '${WORK_DIR}/disk/${name}', zybench_remote_temp: '${WORK_DIR}/temp/${name}'")
  foreach(setting ${ARGN})
    string(APPEND line ", ${setting}")
  endforeach()
  set(inventory "${inventory}${line}}\n" PARENT_SCOPE)
endfunction()
set(common_vars "  vars:
    ansible_connection: local
    ansible_python_interpreter: '{{ ansible_playbook_python }}'
    zybench_build_dir: '${BUILD_DIR}'
    zybench_zydisk_size: 1
    zybench_zydt_size: 10
")

# run_playbook(INVENTORY_TEXT STATUS_VAR OUTPUT_VAR [ansible-playbook argument]...)
function(run_playbook text status_var output_var)
  file(WRITE ${WORK_DIR}/inventory.yml "${text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${ansible_environment}
      ${ANSIBLE_PLAYBOOK} -i ${WORK_DIR}/inventory.yml ${ARGN} ${PLAYBOOK}
    WORKING_DIRECTORY ${WORK_DIR} TIMEOUT 300
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# check_results(HOST STATE PROGRAM...): HOST's results file holds exactly one
# valid document per PROGRAM, in that order, each labelled with the host, of
# a run that tested the host's own directory and ended in STATE.
function(check_results host state)
  set(file ${results}/${host}.jsonl)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no ${file}:\n${output}")
  endif()
  file(READ ${file} text)
  if(NOT text MATCHES "\n$")
    message(FATAL_ERROR "${host}.jsonl does not end with a line end:\n${text}")
  endif()
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH lines count)
  list(LENGTH ARGN expected_count)
  if(NOT count EQUAL expected_count)
    message(FATAL_ERROR "${host}.jsonl holds ${count} lines, expected ${expected_count} (${ARGN}):\n${text}")
  endif()
  set(index 0)
  foreach(line IN LISTS lines)
    list(GET ARGN ${index} program)
    math(EXPR index "${index} + 1")
    set(got "")
    foreach(key format program label "exit;state" "options;label" "disk;directory")
      string(JSON value ERROR_VARIABLE error GET "${line}" ${key})
      if(error)
        message(FATAL_ERROR "${host}.jsonl line ${index} is no valid document (${error}):\n${line}")
      endif()
      list(APPEND got "${value}")
    endforeach()
    set(expected zybench-run ${program} ${host} ${state} ${host} ${WORK_DIR}/disk/${host})
    if(NOT got STREQUAL expected)
      message(FATAL_ERROR "${host}.jsonl line ${index}: got ${got}, expected ${expected}:\n${line}")
    endif()
  endforeach()
endfunction()

# Nothing copied is left on the hosts, and the benchmarks left no scratch
# file or log in the directories they tested.
function(check_hosts_clean)
  file(GLOB left LIST_DIRECTORIES true ${WORK_DIR}/temp/*/* ${WORK_DIR}/disk/*/* ${WORK_DIR}/ansible/remote/*)
  if(left)
    message(FATAL_ERROR "left on the hosts: ${left}\n${output}")
  endif()
endfunction()

# Three hosts all at once: two with the programs copied (alpha twice ZYDISK in
# a row), one using them where they are installed. A fourth is named as a
# path out of the results directory: its file stays inside, named safely.
set(inventory "fleet:\n  hosts:\n")
host(alpha "zybench_runs: 2")
host(beta)
host(gamma "zybench_binaries: installed" "zybench_installed_dir: '${BUILD_DIR}'")
string(APPEND inventory "    '../escape': {zybench_directory: '${WORK_DIR}/disk/escape', "
  "zybench_remote_temp: '${WORK_DIR}/temp/escape', zybench_programs: [ZYDISK]}\n")
run_playbook("${inventory}${common_vars}    zybench_programs: [ZYDISK, ZYDT]\n" status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ansible-playbook exited with ${status}:\n${output}")
endif()
check_results(alpha completed ZYDISK ZYDISK ZYDT ZYDT)
check_results(beta completed ZYDISK ZYDT)
check_results(gamma completed ZYDISK ZYDT)
file(GLOB outside ${WORK_DIR}/*.jsonl)
file(GLOB inside RELATIVE ${results} ${results}/*)
if(outside OR NOT "%2E.%2Fescape.jsonl" IN_LIST inside)
  message(FATAL_ERROR "the host ../escape wrote ${outside} outside results/, which holds ${inside}")
endif()
file(STRINGS "${results}/%2E.%2Fescape.jsonl" escape_documents)
if(NOT escape_documents MATCHES "^{\"format\":\"zybench-run\",[^;]*\"label\":\"\\.\\./escape\"[^;]*}$")
  message(FATAL_ERROR "the host ../escape has no one document with its label: ${escape_documents}")
endif()
file(REMOVE "${results}/%2E.%2Fescape.jsonl")
check_hosts_clean()

# The chart of the fleet: the latest run of each host, a row each for every
# pass in the MB/s and the IOPS blocks.
execute_process(COMMAND ${BUILD_DIR}/ZYCHART --by=label --program=ZYDISK
    ${results}/alpha.jsonl ${results}/beta.jsonl ${results}/gamma.jsonl
  RESULT_VARIABLE status OUTPUT_VARIABLE table ERROR_VARIABLE errors)
string(REGEX MATCHALL "\n(alpha|beta|gamma) +[0-9][^\n]* Sequential write " rows "${table}")
list(LENGTH rows row_count)
if(NOT status EQUAL 0 OR NOT row_count EQUAL 6 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "ZYCHART --by=label exited with ${status}, ${row_count} lines:\n${table}${errors}")
endif()

# Failing hosts, three at a time: one whose directory does not exist, one
# whose program refuses its options and prints no document and one that
# cannot be reached (SSH to a closed port of the loopback) make the first
# batch, and all of it fails; then one whose run fails with its document (its
# scratch file's name is taken by a directory), one without the installed
# programs it is told to use and one that goes away after its first run (its
# installed ZYDISK is a stand-in that breaks Ansible's hold on the host). Each
# fails with its reason, and the two others still deliver.
set(inventory "fleet:\n  hosts:\n")
set(lost_directory ${WORK_DIR}/disk/lost)
set(lost_message "fatal: \\[lost\\]: FAILED! => [^\n]*\"msg\": \"${lost_directory} is not a directory on the host; nothing was run\"")
file(MAKE_DIRECTORY ${WORK_DIR}/disk/blocked/ZYDISK.$$$)
host(lost)
host(wrong "zybench_options: [--bogus]")
if(SSH)
  host(gone "ansible_connection: ssh" "ansible_host: 127.0.0.1" "ansible_port: 1")
endif()
host(blocked)
host(absent "zybench_binaries: installed" "zybench_installed_dir: '${WORK_DIR}/nowhere'")
host(dying "zybench_binaries: installed" "zybench_installed_dir: '${FIXTURE_DIR}'" "zybench_runs: 2"
  "ansible_remote_tmp: '${WORK_DIR}/disk/dying/ansible-tmp'")
host(alpha)
host(beta)
run_playbook("${inventory}${common_vars}" status output -e zybench_serial=3)
set(gone_message "fatal: \\[gone\\]: FAILED! => [^\n]*\"msg\": \"the host cannot be reached: [^\n]*127\\.0\\.0\\.1")
if(NOT SSH)
  set(gone_message "")
endif()
foreach(expected "${lost_message}" "${gone_message}"
    "fatal: \\[dying\\]: FAILED! => [^\n]*\"msg\": \"the host was lost during ZYDISK run 2: "
    "fatal: \\[absent\\]: FAILED! => [^\n]*\"msg\": \"ZYDISK not installed in ${WORK_DIR}/nowhere on the host; nothing was run\""
    "fatal: \\[wrong\\]: FAILED! => [^\n]*\"msg\": \"ZYDISK run 1 exited with status 2: ZYDISK: unknown option '--bogus' \\(see --help\\)\""
    "fatal: \\[blocked\\]: FAILED! => [^\n]*\"msg\": \"ZYDISK run 1 exited with status 1: ZYDISK: [^\"]*/ZYDISK\\.\\$\\$\\$: Is a directory\"")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "no line matching ${expected}:\n${output}")
  endif()
endforeach()
if(status EQUAL 0)
  message(FATAL_ERROR "ansible-playbook reported success with failing hosts:\n${output}")
endif()
check_results(alpha completed ZYDISK ZYDISK ZYDT ZYDT ZYDISK)
check_results(beta completed ZYDISK ZYDT ZYDISK)
check_results(blocked failed ZYDISK)
if(EXISTS ${results}/lost.jsonl OR EXISTS ${results}/wrong.jsonl OR EXISTS ${results}/absent.jsonl
   OR EXISTS ${results}/gone.jsonl)
  message(FATAL_ERROR "a failing host without a document has results:\n${output}")
endif()
file(STRINGS ${results}/dying.jsonl dying_documents)
if(NOT dying_documents MATCHES "^{\"format\":\"zybench-run\",[^;]*\"label\":\"dying\"}$")
  message(FATAL_ERROR "the lost host's first run is not kept: ${dying_documents}")
endif()
file(REMOVE_RECURSE ${WORK_DIR}/disk/blocked/ZYDISK.$$$ ${WORK_DIR}/disk/dying/ansible-tmp)
check_hosts_clean()

# A play interrupted as Ctrl-C does it (SIGINT to its process group, which a
# shell's background job would otherwise ignore) while a host runs its copied
# programs skips its clean-up: the copies remove themselves once none of them
# has run for zybench_abandoned_after seconds.
set(inventory "fleet:\n  hosts:\n")
host(stopped "zybench_runs: 200" "zybench_abandoned_after: 5")
file(WRITE ${WORK_DIR}/inventory.yml "${inventory}${common_vars}")
string(REPLACE ";" " " environment_words "${ansible_environment}")
execute_process(
  # Ansible's own files of the interrupted task are Ansible's to clean: they
  # go where the hosts' checks do not look.
  COMMAND sh -c "env --default-signal=INT ${environment_words} ANSIBLE_REMOTE_TMP=${WORK_DIR}/ansible/interrupted \
      setsid ${ANSIBLE_PLAYBOOK} -i ${WORK_DIR}/inventory.yml ${PLAYBOOK} \
      > ${WORK_DIR}/interrupted.out 2>&1 &
    play=$!
    tries=0
    until ls ${results}/stopped.jsonl >/dev/null 2>&1; do
      tries=$((tries + 1)); [ $tries -lt 600 ] || { kill -KILL -$play; exit 3; }; sleep 0.2
    done
    kill -INT -$play
    # An interrupt that lands inside one of Ansible's own workers can leave
    # the play waiting for it for ever; a user then presses Ctrl-C again,
    # and at last kills it. The copies must go either way.
    ( sleep 20; kill -INT -$play; sleep 10; kill -KILL -$play ) >/dev/null 2>&1 &
    insist=$!
    wait $play
    kill $insist 2>/dev/null
    exit 0"
  WORKING_DIRECTORY ${WORK_DIR} TIMEOUT 300 RESULT_VARIABLE status)
file(READ ${WORK_DIR}/interrupted.out output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the play to interrupt never ran a program (${status}):\n${output}")
endif()
foreach(look RANGE 240)
  file(GLOB left LIST_DIRECTORIES true ${WORK_DIR}/temp/stopped/*)
  if(NOT left)
    break()
  endif()
  execute_process(COMMAND sleep 0.25)
endforeach()
if(left)
  message(FATAL_ERROR "an interrupted play left on the host: ${left}\n${output}")
endif()
file(GLOB left LIST_DIRECTORIES true ${WORK_DIR}/disk/stopped/*)
if(left)
  message(FATAL_ERROR "an interrupted play's runs left: ${left}\n${output}")
endif()

# A check (--check) looks at the settings, the hosts and their directories,
# and runs and copies nothing. Each host of the second kind breaks one rule
# of the settings and nothing else, and is refused for it; those of the
# third kind meet the rules at their edges and pass.
# setting_host(NAME [SETTING]...): a host with these settings alone, no directory unless one is given.
function(setting_host name)
  set(line "    ${name}: {zybench_remote_temp: '${WORK_DIR}/temp/${name}'")
  foreach(setting ${ARGN})
    string(APPEND line ", ${setting}")
  endforeach()
  set(inventory "${inventory}${line}}\n" PARENT_SCOPE)
endfunction()
set(tested "zybench_directory: '${WORK_DIR}/disk/alpha'")
set(inventory "fleet:\n  hosts:\n")
host(lost)
host(alpha)
setting_host(no_programs "zybench_programs: []" "${tested}")
setting_host(unknown_program "zybench_programs: [ZYDISK, ZYBENCH]" "${tested}")
setting_host(zero_runs "zybench_runs: 0" "${tested}")
setting_host(runs_in_words "zybench_runs: two" "${tested}")
setting_host(both_binaries "zybench_binaries: both" "${tested}")
setting_host(two_letter_drive "zybench_drive: DE" "${tested}")
setting_host(relative_directory "zybench_directory: relative/disk")
setting_host(no_directory)
setting_host(system_without_directory "zybench_programs: [SYSTEM]")
setting_host(programs_in_a_string "zybench_programs: 'zydt,system'" "zybench_runs: '12'" "zybench_drive: x" "${tested}")
setting_host(home_directory "zybench_directory: '~'")
run_playbook("${inventory}${common_vars}" status output --check)
if(status EQUAL 0 OR NOT output MATCHES "${lost_message}" OR output MATCHES "fatal: \\[alpha\\]")
  message(FATAL_ERROR "ansible-playbook --check exited with ${status}:\n${output}")
endif()
foreach(refused no_programs unknown_program zero_runs runs_in_words both_binaries two_letter_drive
    relative_directory no_directory)
  if(NOT output MATCHES "fatal: \\[${refused}\\]: FAILED! => [^\n]*\"msg\": \"zybench_programs must name ZYDISK, ZYDT or SYSTEM")
    message(FATAL_ERROR "the settings of ${refused} are not refused:\n${output}")
  endif()
endforeach()
foreach(accepted system_without_directory programs_in_a_string home_directory)
  if(output MATCHES "fatal: \\[${accepted}\\]")
    message(FATAL_ERROR "the settings of ${accepted} are refused:\n${output}")
  endif()
endforeach()
check_results(alpha completed ZYDISK ZYDISK ZYDT ZYDT ZYDISK)
check_hosts_clean()

# With zybench_server, each document goes to a started zybench serve instead
# of the results files: alpha's and beta's runs are posted and stored, one
# each, and nothing is appended; a host with a wrong token fails with the
# service's refusal, and its document is stored nowhere.
find_program(CURL curl)
if(NOT CURL)
  message("SKIPPED: curl is not installed: the posts to zybench serve were not tried")
  return()
endif()
file(WRITE ${WORK_DIR}/token "fleet-token\n")
execute_process(COMMAND sh -c "\"$0\" serve --listen=127.0.0.1:0 --token-file=\"$1/token\" --database=\"$1/served.sqlite\" \
    </dev/null >/dev/null 2>\"$1/serve.err\" & echo $! > \"$1/serve.pid\"" ${BUILD_DIR}/zybench ${WORK_DIR}
  RESULT_VARIABLE status)
set(serve_address "")
foreach(look RANGE 200)
  file(READ ${WORK_DIR}/serve.err said)
  if(said MATCHES "listening on (http://127\\.0\\.0\\.1:[0-9]+)/")
    set(serve_address ${CMAKE_MATCH_1})
    break()
  endif()
  execute_process(COMMAND sleep 0.1)
endforeach()
file(READ ${WORK_DIR}/serve.pid serve_pid)
string(STRIP "${serve_pid}" serve_pid)
if(NOT serve_address)
  execute_process(COMMAND kill ${serve_pid})
  message(FATAL_ERROR "zybench serve did not start: ${said}")
endif()
file(SHA256 ${results}/alpha.jsonl alpha_before)
set(inventory "fleet:\n  hosts:\n")
host(alpha)
host(beta)
host(denied "zybench_server_token: wrong")
run_playbook("${inventory}${common_vars}    zybench_server: '${serve_address}/'\n    zybench_server_token: fleet-token\n"
  status output)
execute_process(COMMAND ${CURL} --silent --show-error ${serve_address}/runs OUTPUT_VARIABLE served ERROR_VARIABLE curl_errors)
execute_process(COMMAND kill -TERM ${serve_pid})
file(SHA256 ${results}/alpha.jsonl alpha_after)
string(JSON served_count ERROR_VARIABLE error LENGTH "${served}")
set(served_labels "")
if(NOT error)
  math(EXPR last "${served_count} - 1")
  foreach(index RANGE ${last})
    string(JSON label GET "${served}" ${index} label)
    string(JSON program GET "${served}" ${index} document program)
    list(APPEND served_labels "${label} ${program}")
  endforeach()
  list(SORT served_labels)
endif()
if(NOT served_labels STREQUAL "alpha ZYDISK;beta ZYDISK" OR NOT alpha_before STREQUAL alpha_after
   OR EXISTS ${results}/denied.jsonl)
  message(FATAL_ERROR "posted to zybench serve, it holds '${served_labels}'${curl_errors}:\n${output}")
endif()
if(status EQUAL 0 OR NOT output MATCHES
   "fatal: \\[denied\\]: FAILED! => [^\n]*\"msg\": \"ZYDISK run 1 could not be posted to ${serve_address}/: [^\"]*401")
  message(FATAL_ERROR "the host with a wrong token is not failed with the refusal (${status}):\n${output}")
endif()
check_hosts_clean()

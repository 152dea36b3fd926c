# What the suite ships beside the programs, run with the real tools it is
# written for. A test whose tool is missing says so and counts as skipped.
find_program(ZY_ANSIBLE_PLAYBOOK ansible-playbook)
find_program(ZY_ANSIBLE_LINT ansible-lint)
find_program(ZY_SSH ssh)
set(ansible_dir ${PROJECT_SOURCE_DIR}/contrib/ansible)

add_test(NAME contrib_ansible_fleet COMMAND ${CMAKE_COMMAND}
  -DPLAYBOOK=${ansible_dir}/zybench.yml -DANSIBLE_PLAYBOOK=${ZY_ANSIBLE_PLAYBOOK} -DSSH=${ZY_SSH}
  -DBUILD_DIR=${PROJECT_BINARY_DIR} -DFIXTURE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/contrib/fixture
  -P ${CMAKE_CURRENT_SOURCE_DIR}/contrib/ansible_fleet.cmake)

# The playbook, its role and the example inventory hold nothing ansible-lint
# objects to, warnings included.
if(ZY_ANSIBLE_LINT)
  add_test(NAME contrib_ansible_lint
    COMMAND ${ZY_ANSIBLE_LINT} --offline --strict --nocolor zybench.yml inventory.example.yml
    WORKING_DIRECTORY ${ansible_dir})
else()
  add_test(NAME contrib_ansible_lint COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ansible-lint is not installed")
endif()
set_tests_properties(contrib_ansible_fleet contrib_ansible_lint PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")

# zybench's bash completion against each command's --help: every option, no
# other, and the words of --threads, --group, --by and --program.
add_test(NAME contrib_bash_completion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/contrib/bash_completion.sh
    ${PROJECT_SOURCE_DIR}/contrib/bash-completion/zybench ${PROJECT_BINARY_DIR}/zybench)

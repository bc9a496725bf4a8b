# End-to-end tests of the installed `validate` command (and of the front end
# that every command shares) inside the sandbox, against the scripted and the
# real busctl.
ondrel_add_end_to_end_test(e2e_validate_test
  e2e_validate_front_end_test.cpp
  e2e_validate_chain_test.cpp
  e2e_validate_bus_test.cpp
  e2e_validate_shell_syntax_test.cpp)
